// What every browser test here starts with: a real vormika-station on a free loopback port and a headless
// Chromium.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from 'playwright-core';

// Starts the station with its database in folder; resolves once it names the port it bound, and rejects if it
// exits first or stays silent for 20 s.
export function StartStation(program, folder) {
  const child = spawn(program, ['--listen', '127.0.0.1:0', '--db', path.join(folder, 'station.sqlite')],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(code ?? signal)));
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`station did not start: ${log}`)), 20000);
    child.stderr.on('data', (chunk) => {
      log += chunk;
      const match = /listening on (127\.0\.0\.1:\d+),/.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve({ host: match[1], child, exited, log: () => log });
      }
    });
    exited.then((code) => reject(new Error(`station exited with ${code}: ${log}`)));
  });
}

// Headless Chromium with nothing of its own running in the background; extra switches after the common ones.
export function LaunchChromium(executablePath, extra = []) {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', ...extra];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses root without it
  return chromium.launch({ executablePath, headless: true, args });
}

// The end of every browser test: the browser closed, the station stopped and waited for, its folder removed.
export async function Finish({ browser, station, folder }) {
  await browser?.close();
  if (station) {
    station.child.kill('SIGTERM');
    await station.exited;
  }
  if (folder) fs.rmSync(folder, { recursive: true, force: true });
}

// A throw by keys on a page whose clock the test holds: GO! at full power, one sweep, the run to its end and its
// messages closed. wait(condition, what) moves the page's clock until the condition holds; the core's state after.
export async function PlayAThrow(page, wait) {
  await wait(() => globalThis.vormika.core.state().G0 === 500, 'full power');
  await page.focus('#bGO');
  await page.keyboard.press('Enter');
  for (const key of '4444') {
    await page.keyboard.down(key);
    await page.keyboard.up(key);
  }
  await wait(() => document.querySelector('dialog#message[open]') !== null, 'the end of the run');
  while (await page.locator('dialog#message[open]').count()) {
    await page.click('#message-ok');
    await page.clock.runFor(20);
  }
  return page.evaluate(() => globalThis.vormika.core.state());
}
