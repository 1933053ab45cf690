// The browser version's weight and speed: what a first visit transfers (compressed, as the station sends it)
// and the time from navigation to the first paint of the sheet, in headless Chromium, against a floor page that
// draws one canvas with the same pictures. Both are served by the station's own code path: the floor's files
// are put in a copy of the site folder and sent with the same headers by a small loopback server here, and the
// game is also measured on the real station for its transfer.
//
// usage: node first_paint.mjs <vormika-station> <site folder> [runs=15]
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { createRequire } from 'node:module';

const require = createRequire(path.join(path.dirname(new URL(import.meta.url).pathname), '../../tests/e2e/package.json'));
const { chromium } = require('playwright-core');
const [stationProgram, site, runsArg = '15'] = process.argv.slice(2);
const runs = Number(runsArg);
const here = path.dirname(new URL(import.meta.url).pathname);

// A copy of the site with the floor's page beside the game's, the pictures under their plain names too.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-bench-web-'));
for (const f of fs.readdirSync(site)) {
  fs.copyFileSync(path.join(site, f), path.join(root, f));
  const m = /^(\w+)\.[0-9a-f]{12}(\.png)$/.exec(f);
  if (m) fs.copyFileSync(path.join(site, f), path.join(root, m[1] + m[2]));
}
fs.copyFileSync(path.join(here, 'floor.html'), path.join(root, 'floor.html'));
fs.copyFileSync(path.join(here, 'floor.js'), path.join(root, 'floor.js'));
const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png',
  '.wasm': 'application/wasm', '.wav': 'audio/wav', '.mid': 'audio/midi' };
// Every file read and compressed once beforehand, as the station holds them.
const held = new Map(fs.readdirSync(root).map((name) => {
  const body = fs.readFileSync(path.join(root, name));
  const gz = gzipSync(body, { level: 9 });
  return [name, { body, gz: gz.length * 10 <= body.length * 9 ? gz : null, type: TYPES[path.extname(name)] ?? 'application/octet-stream' }];
}));
const server = http.createServer((req, res) => {
  const name = decodeURIComponent(new URL(req.url, 'http://x').pathname.replace(/^\/play\//, '').replace(/^\//, '')) || 'index.html';
  const file = held.get(name);
  if (!file) { res.writeHead(404); res.end(); return; }
  const zipped = file.gz && /gzip/.test(req.headers['accept-encoding'] ?? '');
  res.writeHead(200, { 'Content-Type': file.type, ...(zipped ? { 'Content-Encoding': 'gzip' } : {}) });
  res.end(zipped ? file.gz : file.body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const local = `http://127.0.0.1:${server.address().port}`;

const station = spawn(stationProgram, ['--listen', '127.0.0.1:0', '--db', path.join(root, 'station.sqlite')],
  { stdio: ['ignore', 'ignore', 'pipe'] });
const stationHost = await new Promise((resolve, reject) => {
  let log = '';
  const t = setTimeout(() => reject(new Error(`station did not start: ${log}`)), 20000);
  station.stderr.on('data', (c) => {
    log += c;
    const m = /listening on (127\.0\.0\.1:\d+),/.exec(log);
    if (m) { clearTimeout(t); resolve(m[1]); }
  });
});

const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args });

// One cold visit: a fresh context (no cache), navigation to the mark; the bytes as they came over the wire.
async function visit(url, game) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  let bytes = 0;
  const files = [];
  cdp.on('Network.loadingFinished', (e) => { bytes += e.encodedDataLength; });
  cdp.on('Network.responseReceived', (e) => files.push(e.response.url));
  await page.goto(url, { waitUntil: 'commit' });
  // Waiting costs the page nothing: no polling, observers of what the browser reports. The first paint is the
  // browser's first contentful paint, when that frame was shown: the sheet's, as both pages put nothing else on
  // the screen before it, which the mark each page sets once its canvas is drawn confirms. The game's controls
  // around the sheet follow in the next frame ('page-painted', set once that frame is made); the floor has none.
  const seen = await page.evaluate((game) => new Promise((resolve) => {
    const seen = {};
    const take = (list) => {
      for (const e of list.getEntries()) seen[e.name] = e.startTime;
      if (seen['first-contentful-paint'] !== undefined && seen['sheet-drawn'] !== undefined &&
          (!game || seen['page-painted'] !== undefined)) resolve(seen);
    };
    new PerformanceObserver(take).observe({ type: 'paint', buffered: true });
    new PerformanceObserver(take).observe({ type: 'mark', buffered: true });
  }), game);
  const ms = seen['first-contentful-paint'];
  if (!(seen['sheet-drawn'] < ms))
    throw new Error(`${url}: something was painted before the sheet (drawn at ${seen['sheet-drawn']} ms, first paint ${ms} ms)`);
  const whole = seen['page-painted'] ?? ms;
  await page.waitForTimeout(200);  // anything fetched right after the paint counts towards the visit
  await context.close();
  return { ms, whole, bytes, files: files.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
// The middle half of the visits, to tell a real difference from the machine's noise.
const quartiles = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return `${s[Math.floor((s.length - 1) / 4)].toFixed(2)}-${s[Math.ceil((3 * (s.length - 1)) / 4)].toFixed(2)}`;
};
const game = [], floor = [];
for (let i = 0; i < runs; i++) {
  // Alternating, so that a slow moment of the machine falls on both.
  floor.push(await visit(`${local}/floor.html`, false));
  game.push(await visit(`${local}/play/`, true));
}
const real = await visit(`http://${stationHost}/play/`, true);
await browser.close();
station.kill('SIGTERM');
server.close();
fs.rmSync(root, { recursive: true, force: true });

const g = median(game.map((v) => v.ms)), f = median(floor.map((v) => v.ms));
// Each game visit against the floor visit just before it: steadier on a busy machine than the two medians.
const paired = median(game.map((v, i) => v.ms / floor[i].ms));
const kb = (b) => (b / 1024).toFixed(1);
const whole = median(game.map((v) => v.whole));
console.log(`first paint of the sheet, median of ${runs} cold visits: game ${g.toFixed(1)} ms, floor ${f.toFixed(1)} ms, ` +
  `ratio ${(g / f).toFixed(2)}, median of paired ratios ${paired.toFixed(2)} (goal <= 1.3); the whole page ${whole.toFixed(1)} ms ` +
  `(${(whole / f).toFixed(2)}x); load ${os.loadavg()[0].toFixed(1)}`);
console.log(`middle half: game ${quartiles(game.map((v) => v.ms))} ms, floor ${quartiles(floor.map((v) => v.ms))} ms, ` +
  `paired ratios ${quartiles(game.map((v, i) => v.ms / floor[i].ms))}`);
console.log(`transfer of a first visit: game ${kb(median(game.map((v) => v.bytes)))} KiB in ${game[0].files} files ` +
  `(on the station: ${kb(real.bytes)} KiB, ${real.files} files), floor ${kb(median(floor.map((v) => v.bytes)))} KiB ` +
  `(goal <= 300 KB)`);
const sounds = fs.readdirSync(site).filter((n) => /\.(wav|mid)$/.test(n))
  .reduce((sum, n) => sum + gzipSync(fs.readFileSync(path.join(site, n)), { level: 9 }).length, 0);
console.log(`sounds, fetched on the first effect after a gesture: ${kb(sounds)} KiB compressed`);
