// The browser version installs and plays with no network, in headless Chromium on a real station: a first
// visit sets up the offline worker; with the network cut the page reloads, a throw is played and its score
// kept, and the form's upload waits, shown on the page, through another reload; with the network back it is sent
// and the station has it exactly once. The worker serves the page and the core of one build only.
//
// usage: node offline.test.mjs <vormika-station> <site folder>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Finish, LaunchChromium, PlayAThrow, StartStation } from '../e2e/harness.mjs';

const [stationProgram, site] = process.argv.slice(2);
assert.ok(stationProgram && site, 'usage: node offline.test.mjs <vormika-station> <site folder>');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-offline-'));
let browser, station;
try {
  station = await StartStation(stationProgram, folder);
  const base = `http://${station.host}`;
  const cgi = `${base}/freesoft/cgi-bin97/vormika.cgi`;
  browser = await LaunchChromium(process.env.CHROMIUM ?? '/usr/bin/chromium');
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // Every upload that reaches the station, as the browser saw it answered.
  const answers = [];
  context.on('requestfinished', (r) => {
    if (r.method() === 'POST' && r.url() === cgi) answers.push(r.response().then((a) => a?.status()));
  });
  const posts = () => Promise.all(answers);
  // The page's time is the test's (a throw lands at a known power); the network and the worker run in real time.
  await page.clock.install({ time: new Date('2026-12-21T09:59:00') });
  await page.clock.pauseAt(new Date('2026-12-21T10:00:00'));
  // Moves the page's clock 40 ms at a time (shorter than the gauge's step) until the condition holds.
  const wait = async (condition, what) => {
    for (let i = 0; i < 1500; i++) {
      if (await page.evaluate(condition).catch(() => false)) return;
      await page.clock.runFor(40).catch(() => {});
      await new Promise((r) => setTimeout(r, 5));
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  const ready = () => wait(() => document.getElementById('board')?.dataset.ready === 'true', 'the first paint');

  // The first visit: the worker is set up and takes the page over.
  await page.goto(`${base}/play/`);
  await ready();
  const manifest = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="manifest"]');
    return (await fetch(link.href)).json();
  });
  assert.equal(manifest.display, 'standalone');
  assert.ok(manifest.icons.some((i) => i.sizes === '256x256'), 'an icon large enough to install');
  await wait(() => Boolean(navigator.serviceWorker.controller), 'the worker taking the page over');

  // With the network cut the page comes back from the worker, with the same core.
  const coreOf = () => page.evaluate(() => document.querySelector('link[rel="preload"][href$=".wasm"]').href);
  const coreName = await coreOf();
  await context.setOffline(true);
  await page.reload();
  await ready();
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  assert.equal(await coreOf(), coreName, 'the same build\'s page');
  assert.ok(await page.evaluate(async (core) => Boolean(await caches.match(core)), coreName), 'its core from the worker\'s cache');
  assert.equal(await page.title(), 'VORMIKA Level:1 Easy');

  // A throw offline: GO! at full power, one sweep, the run to its end; the score is kept.
  const end = await PlayAThrow(page, wait);
  assert.equal(end.throwState, 2);
  assert.ok(end.score > 0, `the throw scored ${end.score}`);
  const kept = await page.evaluate(() => JSON.parse(localStorage.getItem('vormika.highscores'))[0][0].score);
  assert.equal(kept, end.score, 'the score is kept in the browser');

  // The upload waits, and the page says so, through a reload.
  await page.click('#upload-title');
  await page.fill('input[name="name1"]', '氷上花子');
  await page.fill('input[name="mail1"]', 'hanako@example.jp');
  await page.click('#bUPLOAD');
  assert.match(await page.textContent('#upload-waiting'), /1 upload made offline waits for the station \(氷上花子\)/);
  await page.reload();
  await ready();
  assert.match(await page.textContent('#upload-waiting'), /1 upload made offline waits/);
  assert.deepEqual(await posts(), [], 'nothing reached the station offline');

  // The network back: it is sent, once, and the station has it.
  await context.setOffline(false);
  await wait(() => /sent/.test(document.getElementById('upload-waiting').textContent), 'the upload sent');
  assert.match(await page.textContent('#upload-waiting'), /1 waiting upload sent\./);
  for (let i = 0; i < 400 && !answers.length; i++) await new Promise((r) => setTimeout(r, 25));
  assert.deepEqual(await posts(), [200], 'the station took the upload');
  assert.equal(await page.evaluate(() => localStorage.getItem('vormika.uploads')), '[]');
  await page.reload();
  await ready();
  assert.equal(await page.isVisible('#upload-waiting'), false, 'nothing waits any more');
  await page.goto(`${cgi}?level=1`);
  const rows = page.locator('table.standings[data-level="1"] tr', { hasText: '氷上花子' });
  assert.equal(await rows.count(), 1, 'the station has the upload once');
  assert.equal(await rows.locator('td.total').textContent(), String(end.score).padStart(4, '0'));
  assert.deepEqual(await posts(), [200], 'and only once');

  // One build's page and core: the worker's page is this build's page, and every file it keeps is named by it.
  const worker = fs.readFileSync(path.join(site, 'sw.js'), 'utf8');
  const files = JSON.parse(/const PAGE_FILES = (\[.*\]);/.exec(worker)[1]);
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  for (const name of fs.readdirSync(site).filter((n) => /\.[0-9a-f]{12}\.(js|wasm|css)$/.test(n)))
    assert.ok(files.includes(name), `the worker keeps ${name}`);
  assert.ok(files.some((f) => f.endsWith('.wasm') && html.includes(f)), 'the page names the core the worker keeps');
  assert.deepEqual(problems, []);
  console.log(`offline: reloaded, played (${end.score}), kept, queued, sent once`);
} finally {
  await Finish({ browser, station, folder });
}
