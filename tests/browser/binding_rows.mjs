// The bindings table of the status page as the browser shows it: once it
// has COUNT rows, prints one JSON object a line with each row's MAC, IP,
// bridge, host, vendor, client id and type, as the cells' text.
//
// Environment: PAGE_URL, COUNT.
import {withPage} from './chromium.mjs';

const ok = await withPage(async page => {
  await page.goto(process.env.PAGE_URL, {waitUntil: 'load'});
  await page.waitForFunction(
      n => document.querySelectorAll('#bindings tbody tr').length >= n, {timeout: 20000},
      Number(process.env.COUNT));
  const rows = await page.$$eval('#bindings tbody tr', trs => trs.map(tr => {
    const c = [...tr.cells].map(td => td.textContent);
    return {mac: c[0], ip: c[1], bridge: c[2], host: c[6], vendor: c[7], uid: c[8], type: c[9]};
  }));
  for (const r of rows) console.log(JSON.stringify(r));
});
process.exit(ok ? 0 : 1);
