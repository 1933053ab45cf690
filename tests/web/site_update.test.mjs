// A returning player meets a new build, in headless Chromium: build A is visited and its worker set up, then the
// site is replaced by build B (the same sources built again with a label, so a new page, core and worker). Back
// online, the page is B's and plays; worker B takes over with another tab of A still open; offline, B's page and
// files are served, the game plays, nothing of A is asked for and A's page is gone from the caches. A site
// replaced again while a worker installs (the page it fetches is of a newer build) leaves the old worker in
// charge, and the next visit installs the newest.
//
// The station holds its site compiled in, so the builds are served here by a small server with the station's
// rules for /play/ (the page and sw.js revalidated, hashed files kept for good). Hashed files of every build put
// up stay served, as a site that keeps old files would: a worker or page asking for A's files would get them,
// so a mix of builds shows in what is asked for, not as a missing file.
//
// usage: node site_update.test.mjs <asset folder> <vormika_core.wasm> <icon folder (hicolor)>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Finish, LaunchChromium, PlayAThrow } from '../e2e/harness.mjs';

const [assets, wasm, icons] = process.argv.slice(2);
assert.ok(assets && wasm && icons, 'usage: node site_update.test.mjs <asset folder> <vormika_core.wasm> <icon folder>');
const sources = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-site-update-'));
let browser, server;
try {
  // The builds: A as the build makes it, the others labelled.
  const builds = {};
  for (const name of ['A', 'B', 'C', 'D']) {
    const dir = path.join(folder, name);
    execFileSync(process.execPath, [path.join(sources, 'build-site.mjs'), sources, assets, wasm, dir,
      path.join(folder, `${name}.inc`), icons], { env: { ...process.env, VORMIKA_BUILD_LABEL: name === 'A' ? '' : name } });
    const worker = fs.readFileSync(path.join(dir, 'sw.js'), 'utf8');
    builds[name] = {
      dir,
      version: /const VERSION = '(\w+)';/.exec(worker)[1],
      files: new Set(fs.readdirSync(dir).filter((n) => /\.[0-9a-f]{12}\.\w+$/.test(n))),
      core: fs.readdirSync(dir).find((n) => n.endsWith('.wasm')),
    };
  }
  const { A, B, D } = builds;
  assert.equal(new Set(Object.values(builds).map((b) => b.version)).size, 4, 'four builds, four versions');
  assert.equal(new Set(Object.values(builds).map((b) => b.core)).size, 4, 'four builds, four cores');
  // Files only A names: none of them may be asked for once B is in charge.
  const onlyA = [...A.files].filter((n) => !B.files.has(n));
  assert.ok(onlyA.includes(A.core));

  // The site: the page and the worker of the build put up, any build's hashed file. `swapOnInstall` puts up
  // another build the moment a worker (not a navigation) asks for the page.
  const site = { current: 'A', asked: [], swapOnInstall: null };
  const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
    '.png': 'image/png', '.wav': 'audio/wav', '.mid': 'audio/midi', '.wasm': 'application/wasm',
    '.webmanifest': 'application/manifest+json' };
  server = http.createServer((req, res) => {
    const { pathname } = new URL(req.url, 'http://site');
    if (pathname === '/play') {
      res.writeHead(301, { Location: '/play/' }).end();
      return;
    }
    let name = pathname.startsWith('/play/') ? pathname.slice('/play/'.length) || 'index.html' : null;
    if (name === 'index.html' && req.headers['sec-fetch-mode'] !== 'navigate' && site.swapOnInstall) {
      site.current = site.swapOnInstall;
      site.swapOnInstall = null;
    }
    const hashed = name !== 'index.html' && name !== 'sw.js';
    const from = hashed ? Object.keys(builds).find((b) => builds[b].files.has(name)) : name && site.current;
    site.asked.push({ name, from, mode: req.headers['sec-fetch-mode'] });
    if (!from) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(name)],
      'Cache-Control': hashed ? 'public, max-age=31536000, immutable' : 'no-cache',
    }).end(fs.readFileSync(path.join(builds[from].dir, name)));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;

  browser = await LaunchChromium(process.env.CHROMIUM ?? '/usr/bin/chromium');
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // What the page asked for (of the worker or the network) since the last look.
  let requested = [];
  page.on('request', (r) => {
    const { pathname } = new URL(r.url());
    if (pathname.startsWith('/play/')) requested.push(pathname.slice('/play/'.length));
  });
  await page.clock.install({ time: new Date('2026-12-21T09:59:00') });
  await page.clock.pauseAt(new Date('2026-12-21T10:00:00'));
  // Moves the pages' clock 40 ms at a time (shorter than the gauge's step) until the condition holds in the tab
  // (and `here`, in the test, too); the workers and the network run in real time, so the bound is one of time.
  const wait = async (condition, what, arg, tab = page, here = () => true) => {
    for (const end = Date.now() + 120000; Date.now() < end;) {
      if (here() && await tab.evaluate(condition, arg).catch(() => false)) return;
      await page.clock.runFor(40).catch(() => {});
      await new Promise((r) => setTimeout(r, 5));
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  const ready = () => wait(() => document.getElementById('board')?.dataset.ready === 'true', 'the first paint');
  const visit = async () => {
    requested = [];
    await page.goto(`${base}/play/`);
    await ready();
  };
  // The build the page shows: its label and the core it names.
  const shown = () => page.evaluate(() => ({
    label: document.querySelector('meta[name="vormika-build"]')?.content ?? 'A',
    core: new URL(document.querySelector('link[rel="preload"][href$=".wasm"]').href).pathname.split('/').pop(),
  }));
  const shows = async (build, name) => assert.deepEqual(await shown(), { label: name, core: build.core }, `${name}'s page`);
  // The workers' caches: their names, and the files kept.
  const charge = () => page.evaluate(async () => ({
    caches: (await caches.keys()).sort(),
    files: (await (await caches.open('vormika-files')).keys()).map((q) => q.url.split('/').pop()),
  }));
  // The version the active worker was built with, asked of the worker itself (woken by a fetch if it was let go).
  const activeVersion = async () => {
    for (const end = Date.now() + 60000; Date.now() < end;) {
      for (const w of context.serviceWorkers()) {
        const v = await w.evaluate(() => (self.serviceWorker.state === 'activated' ? VERSION : null)).catch(() => null);
        if (v) return v;
      }
      await page.evaluate(() => fetch('./nothing-here').catch(() => {}));
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('no active worker answered');
  };
  // Waits until the worker of build `to` is installed, active and in charge, with nothing else pending.
  const inCharge = async (to, what) => {
    await wait(async (version) => {
      const r = await navigator.serviceWorker.getRegistration();
      const names = await caches.keys();
      return Boolean(r?.active?.state === 'activated' && !r.waiting && !r.installing &&
        navigator.serviceWorker.controller === r.active && names.includes(`vormika-page-${version}`) &&
        names.filter((n) => n.startsWith('vormika-page-')).length === 1);
    }, what, to.version).catch(async (e) => {
      const seen = await page.evaluate(async () => {
        const r = await navigator.serviceWorker.getRegistration();
        return { active: r?.active?.state, waiting: Boolean(r?.waiting), installing: Boolean(r?.installing),
          controlled: Boolean(navigator.serviceWorker.controller), caches: await caches.keys() };
      }).catch(() => null);
      throw new Error(`${e.message} (${to.version}); seen: ${JSON.stringify(seen)}`);
    });
    assert.equal(await activeVersion(), to.version, `${what}: the active worker is of that build`);
    const c = await charge();
    assert.deepEqual(c.caches, ['vormika-files', `vormika-page-${to.version}`]);
    for (const f of c.files) assert.ok(to.files.has(f), `the worker keeps ${f}, which its build names`);
    assert.ok(c.files.includes(to.core), 'its core is kept');
  };
  // A throw: GO! at full power, one sweep, the run to its end.
  const play = async () => {
    const end = await PlayAThrow(page, wait);
    assert.equal(end.throwState, 2);
    assert.ok(end.score > 0, `the throw scored ${end.score}`);
    return end.score;
  };
  // Everything the page asked for since the visit is of the build, and nothing only A names.
  const onlyOf = (build, what) => {
    for (const name of requested) {
      if (name === '' || name === 'index.html' || name === 'sw.js' || name === 'nothing-here') continue;
      assert.ok(build.files.has(name), `${what}: ${name} is not of the build shown`);
    }
  };

  // Build A: visited, its worker in charge, and a second tab of it opened.
  await visit();
  await shows(A, 'A');
  await inCharge(A, 'worker A set up');
  const other = await context.newPage();  // left open through the update
  await other.goto(`${base}/play/`);
  await wait(() => document.getElementById('board')?.dataset.ready === 'true' && Boolean(navigator.serviceWorker.controller),
    'the second tab of A', null, other);

  // Build B put up; the player comes back and loads the page.
  site.current = 'B';
  site.asked = [];
  await visit();
  await shows(B, 'B');
  onlyOf(B, 'online with B');
  const scoreOnline = await play();
  await inCharge(B, 'worker B in charge with a tab of A still open');
  assert.ok(site.asked.some((a) => a.name === 'sw.js' && a.from === 'B'), 'B\'s worker was fetched');
  assert.ok(site.asked.some((a) => a.name === 'index.html' && a.mode !== 'navigate' && a.from === 'B'),
    'worker B checked the page it keeps');
  assert.ok(await other.evaluate(async () => navigator.serviceWorker.controller ===
    (await navigator.serviceWorker.getRegistration()).active), 'the tab of A left open is taken over too');
  await other.close();

  // Offline: B's page and files, and the game plays.
  assert.deepEqual(site.asked.filter((a) => onlyA.includes(a.name)), [], 'nothing only A names was fetched online');
  site.asked = [];
  await context.setOffline(true);
  requested = [];
  await page.reload();
  await ready();
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  await shows(B, 'B');
  const scoreOffline = await play();
  onlyOf(B, 'offline with B');
  assert.deepEqual(requested.filter((n) => onlyA.includes(n)), [], 'nothing only A names was asked for offline');
  assert.ok(requested.includes(B.core), 'B\'s core was asked for');
  assert.ok(await page.evaluate(async (core) => Boolean(await caches.match(core)), B.core), 'B\'s core from the cache');
  // Chromium's own check for a new sw.js is made outside the page's emulated offline; nothing else gets out.
  assert.deepEqual(site.asked.filter((a) => a.name !== 'sw.js'), [], 'the network was not reached');
  const c = await charge();
  assert.ok(!c.caches.includes(`vormika-page-${A.version}`), 'A\'s page cache is gone');
  for (const name of onlyA) assert.ok(!c.files.includes(name), `${name} is let go`);

  // Build C put up, and D put up while C's worker installs: C's worker refuses D's page and B stays in charge.
  await context.setOffline(false);
  site.current = 'C';
  site.swapOnInstall = 'D';
  site.asked = [];
  await visit();
  await shows(builds.C, 'C');
  await wait(() => true, 'worker C fetching the page as it installs', null, page, () => site.swapOnInstall === null);
  await wait(async () => {
    const r = await navigator.serviceWorker.getRegistration();
    return !r.installing && !r.waiting;
  }, 'worker C to give up', null);
  assert.ok(site.asked.some((a) => a.name === 'sw.js' && a.from === 'C'));
  await inCharge(B, 'worker B still in charge after C refused D\'s page');

  // The next online visit: D's page and D's worker; offline, D's page with D's core.
  site.asked = [];
  await visit();
  await shows(D, 'D');
  await inCharge(D, 'worker D in charge on the next visit');
  await context.setOffline(true);
  requested = [];
  await page.reload();
  await ready();
  await shows(D, 'D');
  onlyOf(D, 'offline with D');
  assert.ok(requested.includes(D.core));
  await context.setOffline(false);

  assert.deepEqual(problems, []);
  console.log(`site update: A, then B online (${scoreOnline}) and offline (${scoreOffline}), C refused D's page, D installed`);
} finally {
  await Finish({ browser, folder });
  server?.close();
}
