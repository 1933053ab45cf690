// The browser version on a real station in headless Chromium: from the standings' link to /play/, throws made
// at known ticks by the keyboard and by touch, each ending where the native core ends the same inputs; the
// third score opens level 2; the scores go up through the page's form and come back in the standings.
// Screenshots of the page at 1280 x 800 and at a phone's 390 x 844 are left in the artefact folder.
//
// usage: node play_page.test.mjs <vormika-station> <vormika_trace> <artefact folder>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { LaunchChromium, StartStation } from './harness.mjs';

const [stationProgram, tracer, artefacts] = process.argv.slice(2);
assert.ok(stationProgram && tracer && artefacts, 'usage: node play_page.test.mjs <vormika-station> <vormika_trace> <artefacts>');
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
fs.mkdirSync(artefacts, { recursive: true });

// The native core's last frame for a script line.
function NativeEnd(script) {
  const run = spawnSync(tracer, { input: `${script}\n`, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const frames = run.stdout.trim().split('\n').slice(1);
  const last = frames.at(-1);
  return { x: Number(/ x=(\d+)/.exec(last)[1]), score: Number(/ score=(\d+)/.exec(last)[1]), ticks: frames.length - 1 };
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-play-'));
let browser, station;
try {
  station = await StartStation(stationProgram, folder);
  const base = `http://${station.host}`;
  browser = await LaunchChromium(browserPath, ['--autoplay-policy=no-user-gesture-required']);
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, hasTouch: true });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  // Every file of the game is there (the station's own pages have no icon: their /favicon.ico is not ours).
  page.on('response', (r) => { if (r.status() >= 400 && new URL(r.url()).pathname.startsWith('/play')) problems.push(`${r.status()} ${r.url()}`); });
  // Time is the test's: the page's frame clock moves only when told.
  await page.clock.install({ time: new Date('2026-12-21T09:59:00') });
  await page.clock.pauseAt(new Date('2026-12-21T10:00:00'));

  // The standings link to the game, and the game's files come as the station should serve them.
  await page.goto(`${base}/freesoft/cgi-bin97/vormika.cgi`);
  const served = [];
  page.on('response', (r) => served.push(r));
  await page.click('a#play');
  await page.waitForURL(`${base}/play/`);
  // Moves the page's time on in steps shorter than any timer's interval here (level 1: 100 and 300 ms) until
  // the condition holds.
  const settle = async (condition, what) => {
    for (let i = 0; i < 1000; i++) {
      if (await page.evaluate(condition)) return;
      await page.clock.runFor(40);
    }
    throw new Error(`timed out waiting for ${what}`);
  };
  await settle(() => document.getElementById('board')?.dataset.ready === 'true', 'the first paint');
  const wasm = served.find((r) => r.url().endsWith('.wasm'));
  assert.ok(wasm, 'the core was fetched');
  assert.equal((await wasm.allHeaders())['content-type'], 'application/wasm');
  assert.match((await wasm.allHeaders())['cache-control'], /max-age=31536000, immutable/);
  const pageHeaders = await served.find((r) => r.url() === `${base}/play/`)?.allHeaders() ?? (await (await fetch(`${base}/play/`)).headers);
  assert.match(pageHeaders['content-security-policy'] ?? '', /script-src 'self' 'wasm-unsafe-eval'/);
  assert.equal(await page.title(), 'VORMIKA Level:1 Easy');
  assert.equal(await page.locator('#bGO').textContent(), 'GO!');
  assert.ok(await page.locator('#bGO').evaluate((b) => b === document.activeElement), 'GO! holds the focus');
  assert.equal(await page.locator('button.level[data-level="2"]').isDisabled(), true);

  const ticks = () => page.evaluate(() => globalThis.vormika.ticks);
  const draws = () => page.evaluate(() => globalThis.vormika.draws);

  // In Ready the power gauge swings: one tick every 100 ms, one drawing per tick and no more.
  {
    const [t0, d0, g0] = [await ticks(), await draws(), await page.locator('#G0').getAttribute('aria-valuenow')];
    await page.clock.runFor(1000);
    const [t1, d1] = [await ticks(), await draws()];
    assert.ok(t1 - t0 >= 9 && t1 - t0 <= 10, `${t1 - t0} ticks in a second`);
    assert.equal(d1 - d0, t1 - t0, 'one drawing per tick');
    assert.equal(await page.locator('#G0').getAttribute('aria-valuenow'), String(((Number(g0) / 50 - 1 + (t1 - t0)) % 10 + 1) * 50));
  }
  // A tab in the background stops the game, and coming back does not run the missed time.
  {
    const visibility = (hidden) => page.evaluate((h) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    await visibility(true);
    const t0 = await ticks();
    await page.clock.runFor(5000);
    assert.equal(await ticks(), t0, 'no tick while hidden');
    await visibility(false);
    await page.clock.runFor(150);
    assert.ok((await ticks()) - t0 <= 1, `${(await ticks()) - t0} ticks on coming back`);
  }
  const untilTicks = async (n) => {
    const target = (await ticks()) + n;
    await settle(new Function(`return globalThis.vormika.ticks >= ${target}`), `${n} ticks`);
    assert.equal(await ticks(), target, 'one tick at a time');
  };
  const gaugeValue = (id) => page.locator(`#${id}`).getAttribute('aria-valuenow').then(Number);
  // Closes every message the throw brings, returning their texts.
  const closeMessages = async () => {
    const texts = [];
    while (await page.locator('dialog#message[open]').count()) {
      const lines = (id) => page.locator(`#${id} p`).allTextContents().then((l) => l.join('\n'));
      texts.push({ title: await page.locator('#message-title').textContent(), ja: await lines('message-ja'),
        en: await lines('message-en') });
      await page.keyboard.press('Enter');  // the OK button has the focus
      await page.clock.runFor(20);
    }
    return texts;
  };

  // One throw: GO! at power 500, then each sweep at its run tick (keys 1..9, 0 or taps on the point), then the
  // run to its end. Returns the messages; checks the place and the score against the native core.
  const pointCentre = async (k) => {
    const box = await page.locator('#sheet').boundingBox();
    const r = await page.evaluate((i) => globalThis.vormika.layout.ClickPoint[i], k);
    const c = await page.evaluate(() => globalThis.vormika.layout.client);
    return { x: box.x + ((r.left + r.width / 2) * box.width) / c.width, y: box.y + ((r.top + r.height / 2) * box.height) / c.height };
  };
  const KEYS = '1234567890';
  const throwAndCheck = async (script, by, shots = {}) => {
    await settle(() => document.getElementById('G0').getAttribute('aria-valuenow') === '500', 'power 500');
    await page.locator('#bGO').focus();
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#bRETRY').isVisible(), true);
    assert.equal(await page.locator('#bGO').isVisible(), false);
    assert.ok(await page.locator('#bRETRY').evaluate((b) => b === document.activeElement), 'RETRY! takes the focus');
    const sweeps = (/sweep=(\S+)/.exec(script)?.[1] ?? '').split(',').filter(Boolean)
      .map((s) => /^(\d+)([prku])(\d)$/.exec(s)).map((m) => ({ tick: Number(m[1]), press: 'pk'.includes(m[2]), point: Number(m[3]) }));
    const start = await ticks();
    for (let i = 0; i < sweeps.length; i++) {
      const e = sweeps[i];
      const due = start + e.tick - (await ticks());
      if (due > 0) await untilTicks(due);
      assert.equal((await ticks()) - start, e.tick);
      if (by === 'keys') {
        if (e.press) await page.keyboard.down(KEYS[e.point]); else await page.keyboard.up(KEYS[e.point]);
      } else if (e.press) {
        // A tap is a touch start and end: one press and its release.
        assert.ok(!sweeps[i + 1]?.press && sweeps[i + 1]?.point === e.point);
        const at = await pointCentre(e.point);
        await page.touchscreen.tap(at.x, at.y);
        i++;
      }
    }
    if (shots.running) await page.screenshot({ path: path.join(artefacts, shots.running) });
    await settle(() => document.querySelector('dialog#message[open]') !== null, 'the end of the run');
    if (shots.message) await page.screenshot({ path: path.join(artefacts, shots.message) });
    const end = NativeEnd(script);
    const shown = await page.evaluate(() => globalThis.vormika.core.state());
    assert.equal(shown.stoneLeft, end.x, `${script}: the stone's place`);
    assert.equal(shown.score, end.score, `${script}: the score`);
    assert.equal((await ticks()) - start, end.ticks, `${script}: the run's ticks`);
    const messages = await closeMessages();
    assert.equal(messages[0].ja.split('\n')[0], `御見事！今回のスコアは ${end.score} です`);
    assert.equal(messages[0].en.split('\n')[0], `Splendid! Your score this time is ${end.score}.`);
    assert.equal(await page.locator('#bGO').textContent(), 'SET!');
    assert.ok(await page.locator('#bGO').evaluate((b) => b === document.activeElement), 'SET! takes the focus');
    await page.keyboard.press('Enter');  // SET!
    assert.equal(await page.locator('#bGO').textContent(), 'GO!');
    return { end, messages };
  };

  const first = await throwAndCheck('level=1 go=9 sweep=0k3,0u3,0k3,0u3,0k3,0u3,0k5,0u5,0k5,0u5,0k5,0u5', 'keys');
  assert.equal(first.end.score, 475);
  assert.equal(first.messages[1].title, 'HIGH SCORE TABLE');
  assert.match(first.messages[1].ja.split('\n')[1], /^1st : 475 \(2026-12-21 10:0\d:\d\d\)$/);
  assert.equal(await gaugeValue('G1_3'), 50, 'the ice is reset by SET!');

  // Sweeps at later ticks of the run.
  const second = await throwAndCheck('level=1 go=9 sweep=0k0,0u0,1k5,1u5,1k5,1u5,1k5,1u5,1k6,1u6,1k9,1u9', 'keys',
                                     { running: 'play-1280x800.png', message: 'play-1280x800-message.png' });
  assert.equal(second.end.score, 745);
  assert.match(second.messages[0].ja, /このレベルの最高スコアです。/);
  assert.match(second.messages[0].en, /The top score of this level\./);

  const third = await throwAndCheck('level=1 go=9 sweep=0p6,0r6,0p6,0r6,0p6,0r6,0p6,0r6', 'touch');
  assert.equal(third.end.score, 70);
  assert.equal(third.messages.at(-1).title, 'LEVEL 1:Easy Clear!');
  assert.match(third.messages.at(-1).ja, /レベル２「ColdDay」に挑戦できます。/);
  assert.match(third.messages.at(-1).en, /You may now play level 2/);

  // Level 2 is open now, and stays open in the next visit of the page.
  await page.locator('button.level[data-level="2"]').click();
  assert.equal(await page.title(), 'VORMIKA Level:2 ColdDay');
  assert.equal(await page.locator('button.level[data-level="2"]').getAttribute('aria-pressed'), 'true');
  await page.reload();
  await settle(() => document.getElementById('board')?.dataset.ready === 'true', 'the first paint again');
  assert.equal(await page.locator('button.level[data-level="2"]').isDisabled(), false);
  assert.equal(await page.locator('button.level[data-level="3"]').isDisabled(), true);

  // The phone's view, touch and all.
  await page.setViewportSize({ width: 390, height: 844 });
  await page.clock.runFor(100);
  await page.screenshot({ path: path.join(artefacts, 'play-390x844.png') });
  await page.setViewportSize({ width: 844, height: 390 });  // the same phone turned sideways
  await page.clock.runFor(100);
  await page.screenshot({ path: path.join(artefacts, 'play-844x390.png') });
  await page.setViewportSize({ width: 1280, height: 800 });

  // Upload through the page's form; the standings show the scores.
  await page.click('#upload-title');  // opens the upload form
  await page.fill('input[name="name1"]', '氷上太郎');
  await page.fill('input[name="mail1"]', 'taro@example.jp');
  await page.fill('input[name="url1"]', 'http://example.jp/');
  const [post] = await Promise.all([
    page.waitForRequest((r) => r.method() === 'POST'),
    page.click('#bUPLOAD'),
  ]);
  const body = post.postDataBuffer().toString('latin1');
  assert.match(body, /(^|&)score1=1290(&|$)/);
  assert.match(body, /(^|&)score11=0745&date11=2026-12-21&time11=10%3A\d\d%3A\d\d(&|$)/);
  assert.match(body, /(^|&)name1=%95X%8F%E3%91%BE%98Y(&|$)/, 'the name in Shift_JIS, as the desktop page sends it');
  await page.waitForLoadState();
  await page.goto(`${base}/freesoft/cgi-bin97/vormika.cgi?level=1`);
  const row = page.locator('table.standings[data-level="1"] tr', { hasText: '氷上太郎' });
  assert.equal(await row.count(), 1);
  assert.equal(await row.locator('td.total').textContent(), '1290');
  assert.equal(await row.locator('td.place').textContent(), '1');
  assert.deepEqual(problems, []);
  console.log('play page: 3 throws equal to the native core, level 2 opened, upload in the standings');
} finally {
  await browser?.close();
  if (station) {
    station.child.kill('SIGTERM');
    await station.exited;
  }
  fs.rmSync(folder, { recursive: true, force: true });
}
