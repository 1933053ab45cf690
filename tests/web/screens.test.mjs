// The browser version on every screen, in headless Chromium on a real station: a phone held upright and turned
// sideways, a laptop and a large screen. At each size every control is at least 44 x 44 CSS px, the sheet is as
// wide as the window, the controls of a throw are within a thumb's reach on a phone, and a throw played by touch
// ends where the native core ends it. At the laptop's size a player who cannot see the sheet sweeps with a
// point's button held by Space, finds the level button hands the focus back to GO!, hears the sheet's label
// follow the stone, and throws at full power by the audible gauge's pitch alone. Screenshots go to the artefacts.
//
// usage: node screens.test.mjs <vormika-station> <vormika_trace> <artefact folder>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Finish, LaunchChromium, StartStation } from '../e2e/harness.mjs';

const [stationProgram, tracer, artefacts] = process.argv.slice(2);
assert.ok(stationProgram && tracer && artefacts, 'usage: node screens.test.mjs <vormika-station> <vormika_trace> <artefacts>');
fs.mkdirSync(artefacts, { recursive: true });

function NativeEnd(script) {
  const run = spawnSync(tracer, { input: `${script}\n`, encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const last = run.stdout.trim().split('\n').at(-1);
  return { x: Number(/ x=(\d+)/.exec(last)[1]), score: Number(/ score=(\d+)/.exec(last)[1]) };
}

const SCREENS = [
  { name: '390x844', viewport: { width: 390, height: 844 }, scale: 3, phone: true, upright: true },
  { name: '844x390', viewport: { width: 844, height: 390 }, scale: 3, phone: true, upright: false },
  { name: '1280x800', viewport: { width: 1280, height: 800 }, scale: 1, phone: false },
  { name: '2560x1440', viewport: { width: 2560, height: 1440 }, scale: 1, phone: false },
];
// Taps on point 6 before the first run tick: a throw the native core scores.
const SCRIPT = 'level=1 go=9 sweep=0p6,0r6,0p6,0r6,0p6,0r6';

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-screens-'));
let browser, station;
try {
  station = await StartStation(stationProgram, folder);
  const base = `http://${station.host}`;
  browser = await LaunchChromium(process.env.CHROMIUM ?? '/usr/bin/chromium', ['--autoplay-policy=no-user-gesture-required']);

  async function open(screen) {
    const context = await browser.newContext({ viewport: screen.viewport, deviceScaleFactor: screen.scale,
      isMobile: screen.phone, hasTouch: true });
    const page = await context.newPage();
    const problems = [];
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    await page.clock.install({ time: new Date('2026-12-21T09:59:00') });
    await page.clock.pauseAt(new Date('2026-12-21T10:00:00'));
    await page.goto(`${base}/play/`);
    const settle = async (condition, what, arg) => {
      for (let i = 0; i < 1500; i++) {
        if (await page.evaluate(condition, arg)) return;
        await page.clock.runFor(40);
      }
      throw new Error(`${screen.name}: timed out waiting for ${what}`);
    };
    await settle(() => document.getElementById('board')?.dataset.ready === 'true', 'the first paint');
    await page.clock.runFor(40);
    return { context, page, settle, problems };
  }
  const boxOf = (page, selector) => page.locator(selector).boundingBox();
  const centre = (b) => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

  for (const screen of SCREENS) {
    const { context, page, settle, problems } = await open(screen);
    const { width, height } = screen.viewport;

    // Every control shown, the upload form opened, is a finger's size.
    await page.click('#upload-title');
    const small = await page.evaluate(() => [...document.querySelectorAll('button, a[href], input, select, summary')]
      .filter((el) => el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden')
      .map((el) => { const r = el.getBoundingClientRect(); return { id: el.id || el.textContent.trim().slice(0, 20), w: r.width, h: r.height }; })
      .filter((c) => c.w < 44 || c.h < 44));
    assert.deepEqual(small, [], `${screen.name}: controls under 44 x 44 CSS px`);
    const counted = await page.locator('button:visible, a[href]:visible, input:visible, summary:visible').count();
    assert.ok(counted >= 20, `${screen.name}: ${counted} controls measured`);
    await page.click('#upload-title');

    // The sheet as wide as the window (on a phone to its very edges), drawn for its size in device pixels.
    const sheet = await page.evaluate(() => {
      const c = document.getElementById('sheet');
      return { css: c.getBoundingClientRect().width, left: c.getBoundingClientRect().left, backing: c.width };
    });
    if (screen.phone) assert.equal(Math.round(sheet.css), width, `${screen.name}: the sheet takes the full width`);
    else assert.ok(sheet.css >= width - 16 - 1, `${screen.name}: the sheet is ${sheet.css} px of ${width}`);
    assert.equal(sheet.backing, Math.round(sheet.css * screen.scale), `${screen.name}: one canvas pixel per device pixel`);

    // The controls of a throw within a thumb's reach: in the lower part of an upright phone, and on the screen.
    const go = await boxOf(page, '#bGO');
    const pointBoxes = await Promise.all(Array.from({ length: 10 }, (_, i) => boxOf(page, `#ClickPoint_${i}`)));
    for (const b of [go, ...pointBoxes]) {
      assert.ok(b.y >= 0 && b.y + b.height <= height && b.x >= 0 && b.x + b.width <= width, `${screen.name}: on the screen`);
      if (screen.upright) assert.ok(centre(b).y > height * 0.6, `${screen.name}: ${JSON.stringify(b)} is within the thumb's reach`);
    }
    assert.equal(await page.locator('#turn').isVisible(), Boolean(screen.upright), `${screen.name}: the turn-sideways hint`);

    // A throw by touch: GO! at full power, then taps on the point's button before the first run tick.
    await settle(() => document.getElementById('G0').getAttribute('aria-valuenow') === '500', 'power 500');
    await page.touchscreen.tap(centre(go).x, centre(go).y);
    assert.equal(await page.evaluate(() => globalThis.vormika.core.state().throwState), 1, `${screen.name}: GO! by touch`);
    const tap = centre(await boxOf(page, '#ClickPoint_6'));
    for (let i = 0; i < 3; i++) await page.touchscreen.tap(tap.x, tap.y);
    await page.screenshot({ path: path.join(artefacts, `screen-${screen.name}-running.png`) });
    await settle(() => document.querySelector('dialog#message[open]') !== null, 'the end of the run');
    await page.screenshot({ path: path.join(artefacts, `screen-${screen.name}-message.png`) });
    const end = NativeEnd(SCRIPT);
    const shown = await page.evaluate(() => globalThis.vormika.core.state());
    assert.deepEqual({ x: shown.stoneLeft, score: shown.score }, end, `${screen.name}: the throw by touch`);
    assert.ok(end.score > 0);
    while (await page.locator('dialog#message[open]').count()) {
      const ok = await boxOf(page, '#message-ok');
      await page.touchscreen.tap(centre(ok).x, centre(ok).y);
      await page.clock.runFor(20);
    }
    await page.screenshot({ path: path.join(artefacts, `screen-${screen.name}.png`) });
    assert.deepEqual(problems, [], screen.name);
    // On the upright phone the score goes up, and the station's answer and standings read without the whole
    // page scrolling sideways.
    if (screen.upright) {
      await page.click('#upload-title');
      await page.fill('input[name="name1"]', 'A-player-with-a-rather-long-handle-name-for-a-phone');
      await Promise.all([page.waitForNavigation(), page.click('#bUPLOAD')]);
      const wide = () => page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok((await wide()) <= width, `the answer page is ${await wide()} px wide`);
      await page.goto(`${base}/freesoft/cgi-bin97/vormika.cgi`);
      assert.equal(await page.locator('table.standings[data-level="1"] td.name').count(), 1);
      assert.ok((await wide()) <= width, `the standings are ${await wide()} px wide`);
      await page.screenshot({ path: path.join(artefacts, `standings-${screen.name}.png`), fullPage: true });
    }
    await context.close();
  }

  // A player who cannot see the sheet, at the laptop's size.
  {
    const { context, page, settle, problems } = await open(SCREENS[2]);
    const state = () => page.evaluate(() => globalThis.vormika.core.state());
    const label = () => page.getAttribute('#sheet', 'aria-label');
    // Choosing a level gives the focus back to GO!: Space then throws, and does not choose the level again.
    await page.click('button.level[data-level="1"]');
    assert.ok(await page.evaluate(() => document.activeElement.id === 'bGO'), 'the focus is back on GO!');
    assert.match(await label(), /^The sheet of ice: the stone 6000 short of the target's centre$/);

    // The audible gauge: its switch beside GO!; the tone follows the power, step by step.
    await page.click('#bTONE');
    assert.equal(await page.getAttribute('#bTONE', 'aria-pressed'), 'true');
    const period = await page.evaluate(() => globalThis.vormika.layout.power.period);
    const heard = [];
    for (let i = 0; i < 2 * period; i++) {
      const t = await page.evaluate(() => globalThis.vormika.ticks);
      await settle((n) => globalThis.vormika.ticks > n, 'a gauge step', t);
      const [hz, g0, pitch] = await page.evaluate(() => {
        const v = globalThis.vormika;
        const g = v.core.state().G0;
        return [v.sound.toneHz, g, v.core.gaugePitch(g)];
      });
      assert.equal(hz, pitch, `the tone at power ${g0}`);
      heard.push(hz);
    }
    assert.equal(new Set(heard).size, period, 'a pitch for each power of the swing');
    // By ear alone: GO! (Space on the focused button) when the pitch is the highest of the swing.
    const highest = Math.max(...heard);
    await page.focus('#bGO');
    await settle(() => globalThis.vormika.sound.toneHz === Math.max(...Array.from({ length: 10 },
      (_, i) => globalThis.vormika.core.gaugePitch(50 + 50 * i))), 'the highest pitch');
    assert.equal(await page.evaluate(() => globalThis.vormika.sound.toneHz), highest);
    await page.keyboard.press('Space');
    let s = await state();
    assert.equal(s.throwState, 1);
    assert.equal(await page.evaluate(() => globalThis.vormika.sound.toneHz), null, 'the tone stops with GO!');
    assert.equal(await page.textContent('#announce'), 'Power 500', 'the power taken is said');
    assert.match(await label(), /^The stone running, \d+ short of the target's centre$/);

    // A sweeping point's button, held by Space as a switch holds it, warms its segment as a mouse press does.
    const before = s.G1[5];
    await page.focus('#ClickPoint_5');
    await page.keyboard.down('Space');
    await page.keyboard.up('Space');
    s = await state();
    assert.ok(s.G1[5] > before, `point 6's ice warmed: ${before} -> ${s.G1[5]}`);
    const ticksBefore = await page.evaluate(() => globalThis.vormika.sound.ticks ?? 0);
    await settle(() => document.querySelector('dialog#message[open]') !== null, 'the end of the run');
    s = await state();
    const passed = 10 - s.visiblePoints.toString(2).split('').filter((b) => b === '1').length;
    assert.equal((await page.evaluate(() => globalThis.vormika.sound.ticks)) - ticksBefore, passed,
      'a tick for each point the stone passed');
    assert.ok(passed > 0);
    assert.match(await label(), /^The stone stopped \d+ (short of|past) the target's centre$/);
    const distance = Math.abs(s.stoneOffset);
    assert.equal(s.score, distance < 1000 ? 1000 - distance : 0, 'the label names the distance the throw is scored by');
    assert.equal(s.score, NativeEnd('level=1 go=9 sweep=0p5,0r5').score, 'the throw at full power by ear');
    assert.deepEqual(problems, []);
    await context.close();
  }
  console.log('screens: 4 sizes measured and played by touch; a throw by ear and by a point\'s button');
} finally {
  await Finish({ browser, station, folder });
}
