// The status page of dhcp-snp-web in Debian's chromium (headless, driven
// through the DevTools protocol by puppeteer-core): after the lab's exchange
// it shows both clients, the LAN server as trusted and the secure port; a
// new client's DISCOVER then appears in the bindings without a reload.
//
// Environment: PAGE_URL, SCREENSHOT (PNG to write), CLIENTS (MACs, comma
// separated), SERVER (MAC), SECURE_PORT, NEW_CLIENT (MAC) and INJECT (the
// command, a JSON array, that sends NEW_CLIENT's DISCOVER).
import {execFileSync} from 'node:child_process';
import {withPage} from './chromium.mjs';

const env = name => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set`);
  return v;
};
const wait = {timeout: 20000};

const ok = await withPage(async page => {
  await page.goto(env('PAGE_URL'), {waitUntil: 'load'});

  const row = (table, key, value) => `#${table} tbody tr[data-${key}="${value}"]`;
  const text = sel => page.$eval(sel, el => el.textContent);
  for (const mac of env('CLIENTS').split(',')) {
    await page.waitForSelector(row('bindings', 'mac', mac), wait);
    console.log(`client ${mac}: ${await text(row('bindings', 'mac', mac))}`);
  }
  const server = row('servers', 'mac', env('SERVER'));
  await page.waitForSelector(server, wait);
  const serverText = await text(server);
  if (!serverText.includes('trusted') || serverText.includes('not trusted'))
    throw new Error(`the server is not shown as trusted: ${serverText}`);
  const port = row('ports', 'port', env('SECURE_PORT'));
  await page.waitForSelector(port, wait);
  if (!(await text(port)).includes('secure'))
    throw new Error(`the port is not shown as secure: ${await text(port)}`);
  await page.waitForSelector('#stream.live', wait);

  // A mark on the window: a reload would lose it.
  await page.evaluate(() => { window.dsnpMark = 'same page'; });
  const newClient = env('NEW_CLIENT');
  if (await page.$(row('bindings', 'mac', newClient)))
    throw new Error(`${newClient} is there before its DISCOVER`);
  const [cmd, ...cmdArgs] = JSON.parse(env('INJECT'));
  execFileSync(cmd, cmdArgs, {stdio: 'inherit'});
  await page.waitForSelector(row('bindings', 'mac', newClient), wait);
  if (await page.evaluate(() => window.dsnpMark) !== 'same page')
    throw new Error('the page was reloaded');
  // The refresh after the event fills in the bridge from the files.
  await page.waitForFunction(
      sel => document.querySelector(sel)?.cells[2].textContent === 'br-lan_1', wait,
      row('bindings', 'mac', newClient));
  console.log(`new client ${newClient}: ${await text(row('bindings', 'mac', newClient))}`);
  await page.screenshot({path: env('SCREENSHOT'), fullPage: true});
});
process.exit(ok ? 0 : 1);
