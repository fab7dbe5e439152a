// Debian's chromium, headless, driven through the DevTools protocol by
// puppeteer-core: one page at a time, the profile removed afterwards.
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import puppeteer from 'puppeteer-core';

// Runs fn(page) on a new page of a fresh browser; page errors make it fail.
// Resolves to true when fn returned without an error and the page raised none.
export async function withPage(fn) {
  const profile = mkdtempSync(join(tmpdir(), 'dsnp-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update',
                '--disable-sync', `--user-data-dir=${profile}`];
  // Chromium's sandbox refuses to run as root.
  if (process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium', headless: true, args,
    defaultViewport: {width: 1200, height: 900},
  });
  let ok = true;
  try {
    const page = await browser.newPage();
    page.on('pageerror', e => { console.error('page error:', e.message); ok = false; });
    await fn(page);
  } catch (e) {
    console.error(`FAIL: ${e.message}`);
    ok = false;
  } finally {
    await browser.close();
    rmSync(profile, {recursive: true, force: true});
  }
  return ok;
}
