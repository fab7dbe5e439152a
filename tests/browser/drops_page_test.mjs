// The status page shows the module's drops: the offender OFFENDER (a MAC
// with reason REASON) in the last offenders on PORT, and the rogue server
// ROGUE among the rogue servers on PORT, each with a count and an age.
import {withPage} from './chromium.mjs';

const {PAGE_URL, OFFENDER, REASON, ROGUE, PORT} = process.env;

const ok = await withPage(async page => {
  await page.goto(PAGE_URL, {waitUntil: 'load'});
  const row = async (table, mac, reason) => {
    const sel = `#${table} tbody tr[data-mac="${mac}"][data-reason="${reason}"]`;
    await page.waitForSelector(sel, {timeout: 10000});
    return page.$eval(sel, tr => [...tr.cells].map(td => td.textContent));
  };
  const offender = await row('offenders', OFFENDER, REASON);
  const rogue = await row('rogue-servers', ROGUE, 'rogue-server');
  console.log(`offender: ${offender.join(' | ')}`);
  console.log(`rogue server: ${rogue.join(' | ')}`);
  // MAC, IP, port, bridge, [reason,] drops, last seen
  if (offender[2] !== PORT || offender[4] !== REASON || !(Number(offender[5]) >= 1) ||
      !/ ago$/.test(offender[6]))
    throw new Error(`the offender's row: ${offender}`);
  if (rogue[2] !== PORT || !(Number(rogue[4]) >= 1) || !/ ago$/.test(rogue[5]))
    throw new Error(`the rogue server's row: ${rogue}`);
});
if (ok) console.log('PASS');
process.exit(ok ? 0 : 1);
