// Verified scores in a real headless Chromium: the browser version at /play/ of the real vormika-station plays
// three throws, each on the run the station dealt for it, by keyboard and by mouse at known ticks (the page's clock driven by Playwright's), keeps their replays, and
// uploads them verified; the station accepts them, refuses the same replays with a score, a sweep tick, the GO!
// tick or the starting ice changed (each with its reason), lists the verified entry alone under ?verified=1,
// and its replay link plays the throw back in the browser to the same stop and score; a link whose replay
// claims another end than its throw's plays to the throw's own end and says that the claim differs.
//
// usage: node verified_replay.test.mjs <vormika-station program> [screenshot folder]
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { LaunchChromium, StartStation } from './harness.mjs';

const [stationProgram, shots] = process.argv.slice(2);
assert.ok(stationProgram, 'usage: node verified_replay.test.mjs <vormika-station> [screenshot folder]');
const browserPath = process.env.CHROMIUM ?? '/usr/bin/chromium';

// ---- Replays as bytes, so that the test can change one field and nothing else ----

const fromText = (t) => Buffer.from(t.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
const toText = (b) => Buffer.from(b).toString('base64').replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
function number(bytes, at) {
  let value = 0;
  for (let shift = 0; ; shift += 7) {
    const b = bytes[at.i++];
    value |= (b & 0x7f) << shift;
    if (!(b & 0x80)) return value;
  }
}
function put(out, value) {
  while (value >= 0x80) { out.push((value & 0x7f) | 0x80); value >>>= 7; }
  out.push(value);
}
function decode(text) {
  const b = fromText(text);
  const at = { i: 12 };
  const r = { version: b[0], level: b[1], ice: [...b.subarray(2, 12)] };
  r.goTick = number(b, at);
  r.score = number(b, at);
  r.stopLeft = number(b, at);
  r.flags = b[at.i++];
  const count = number(b, at);
  r.events = [];
  for (let i = 0; i < count; i++) r.events.push({ tick: number(b, at), kind: b[at.i++] });
  assert.equal(at.i, b.length, 'a replay ends with its last event');
  return r;
}
function encode(r) {
  const out = [r.version, r.level, ...r.ice];
  put(out, r.goTick); put(out, r.score); put(out, r.stopLeft);
  out.push(r.flags);
  put(out, r.events.length);
  for (const e of r.events) { put(out, e.tick); out.push(e.kind); }
  return toText(out);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-replay-e2e-'));
let browser;
let station;
try {
  station = await StartStation(stationProgram, folder);
  const base = `http://${station.host}`;
  browser = await LaunchChromium(browserPath);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // The page's clock is Playwright's: time moves only when the test moves it, so each key lands between two
  // known ticks.
  const t0 = new Date('2026-12-01T12:00:00');
  await page.clock.install({ time: t0 });
  await page.clock.pauseAt(new Date(t0.getTime() + 1000));
  await page.goto(`${base}/play/`);
  for (let i = 0; i < 200 && !(await page.evaluate(() => Boolean(globalThis.vormika))); i++) {
    await new Promise((r) => setTimeout(r, 50));  // the module and the core load over the network: a hang guard
    await page.clock.runFor(16);
  }
  assert.ok(await page.evaluate(() => Boolean(globalThis.vormika)), `the page did not start: ${errors}`);

  const state = () => page.evaluate(() => globalThis.vormika.core.state());
  const messageOpen = () => page.evaluate(() => document.getElementById('message').open);
  // A message shows, or one was closed and the page has not yet gone on (the close event comes as a task of its
  // own, and the next message may follow it).
  const messageBusy = () => page.evaluate(() => document.getElementById('message').open ||
    'message' in document.getElementById('board').dataset);
  const frame = () => page.clock.runFor(16);
  // Moves the clock a frame at a time until pred holds of the state; messages are read and closed with Enter.
  async function until(pred, what, limitMs = 60000) {
    for (let t = 0; t < limitMs; t += 16) {
      if (await messageOpen()) await page.keyboard.press('Enter');
      const s = await state();
      if (pred(s) && !(await messageBusy())) return s;
      await frame();
    }
    throw new Error(`timed out waiting for ${what}`);
  }
  const layout = await page.evaluate(() => globalThis.vormika.layout);
  const keyOf = (point) => (point === 9 ? '0' : String(point + 1));

  // One throw: GO! at full power, then before each of the first `strokes` run ticks one press and release on the
  // first point wholly ahead of the stone, then SET!.
  // Each throw is played on the run the station dealt for it: the page asks for one whenever a throw is readied.
  const runOf = () => page.evaluate(() => globalThis.vormika.run?.token ?? null);
  // A sweep by the point's key, or by the mouse pressed and released on the point's middle on the sheet.
  async function sweep(point, by) {
    if (by === 'keys') {
      await page.keyboard.down(keyOf(point));
      await page.keyboard.up(keyOf(point));
      return;
    }
    const box = await page.locator('#sheet').boundingBox();
    const r = layout.ClickPoint[point], scale = box.width / layout.client.width;
    await page.mouse.move(box.x + (r.left + r.width / 2) * scale, box.y + (r.top + r.height / 2) * scale);
    await page.mouse.down();
    await page.mouse.up();
  }
  async function playThrow(strokes, by = 'keys') {
    for (let t = 0; t < 60000 && !(await runOf()); t += 16) await frame();
    assert.ok(await runOf(), 'the station dealt a run for the throw');
    await until((s) => s.throwState === 0 && s.G0 === 500, 'the power gauge at 500');
    await page.focus('#bGO');
    await page.keyboard.press('Enter');
    let s = await state();
    assert.equal(s.throwState, 1, 'GO! starts the run');
    for (let t = 0; t < strokes && s.throwState === 1; t++) {
      const front = s.stoneLeft + layout.Stone.width;
      const point = layout.ClickPoint.findIndex((r) => front + 10 <= r.left);
      if (point >= 0) await sweep(point, by);
      const left = s.stoneLeft;
      s = await until((x) => x.stoneLeft !== left || x.throwState !== 1, 'a run tick');
    }
    s = await until((x) => x.throwState === 2, 'the end of the run');
    s.replay = await page.evaluate(() => globalThis.vormika.core.replay());
    await page.focus('#bGO');
    await page.keyboard.press('Enter');  // SET!
    return s;
  }

  // The native core scores these plans 925, 400 and 670 at full power on Easy's sheet.
  const ends = [];
  for (const [strokes, by] of [[4, 'keys'], [1, 'mouse'], [7, 'keys']]) ends.push(await playThrow(strokes, by));
  assert.deepEqual(ends.map((s) => s.score), [925, 400, 670], JSON.stringify(ends.map((s) => decode(s.replay))));
  const table = await page.evaluate(() => globalThis.vormika.book.table);
  assert.deepEqual(table[0].map((e) => e.score), [925, 670, 400]);
  for (const e of table[0]) assert.match(e.replay ?? '', /^[A-Za-z0-9_-]+$/, 'each entry keeps its replay');
  for (const e of table[0]) assert.match(e.run ?? '', /^[A-Za-z0-9_-]+$/, 'and the run it was played on');
  assert.equal(new Set(table[0].map((e) => e.run)).size, 3, 'a run for each throw');
  const replays = table[0].map((e) => decode(e.replay));
  assert.deepEqual(replays.map((r) => [r.level, r.goTick % 10, r.score, r.flags]), [[1, 9, 925, 0], [1, 9, 670, 0], [1, 9, 400, 0]]);
  assert.deepEqual(replays[0].ice, Array(10).fill(50));
  for (const e of table[0]) assert.ok(e.replay.length < 200, `a throw's replay is small: ${e.replay.length}`);

  // Verified upload from the page.
  await page.click('#upload-title', { force: true });  // opens the upload section
  await page.fill('input[name=name1]', 'ブラウザ名人');
  // The page's clock ran the throws faster than the station's: until the station's clock has passed what the
  // last throw takes to play, it refuses the upload and says how long that is; then the same upload is taken.
  for (let attempt = 0; attempt < 3; attempt++) {
    await page.evaluate(() => document.getElementById('upload-answer').replaceChildren());
    await page.click('#bUPLOADV', { force: true });
    for (let i = 0; i < 200 && !(await page.textContent('#upload-answer')); i++) await new Promise((r) => setTimeout(r, 50));
    const soon = /takes (\d+) ms to play, but its run was dealt (\d+) ms ago/.exec(await page.textContent('#upload-answer'));
    if (!soon) break;
    await new Promise((r) => setTimeout(r, Number(soon[1]) - Number(soon[2]) - 2000 + 100));
  }
  assert.match(await page.textContent('#upload-answer'), /Verified and stored — Level 1: 1/);

  const getJson = async (target) => (await fetch(`${base}${target}`)).json();
  const verified = await getJson('/api/v1/standings?level=1&verified=1');
  assert.equal(verified.entries.length, 1);
  assert.equal(verified.entries[0].name, 'ブラウザ名人');
  assert.equal(verified.entries[0].verified, true);
  assert.deepEqual(verified.entries[0].scores.map((e) => e.date), Array(3).fill(verified.entries[0].scores[0].date),
    'dated by the station');
  assert.deepEqual(verified.entries[0].replays, table[0].map((e) => `/play/?replay=${e.replay}`));

  // The same replays with one thing changed: each refused with its reason, nothing of it stored.
  const runs = (levelOne) => JSON.stringify({ name: 'forger', mail: '', url: '', version: '1.10',
    levels: [levelOne, ...Array(3).fill(Array(3).fill({ score: 0, date: '0000-00-00', time: '00:00:00' }))] });
  const changed = (change, tableScore) => {
    const r = structuredClone(replays[0]);
    change(r);
    return runs([{ ...table[0][0], score: tableScore ?? r.score, replay: encode(r) }, table[0][1], table[0][2]]);
  };
  const cases = [
    ['score', changed((r) => { r.score += 15; }), 'replayed, the throw scores 925, not 940'],
    ['score in the table only', changed(() => {}, 940), 'the score is not the one its replay reports'],
    ['one sweep tick', changed((r) => { r.events[1].tick += 1; }), 'replayed, the stone stops at'],
    ['GO! tick', changed((r) => { r.goTick -= 1; }), 'replayed, the stone stops at'],
    ['starting ice', changed((r) => { r.ice[0] = 60; }), 'the throw was not played on the ice its run dealt'],
    // The throws as they are: another player's, on the runs they were dealt or twice in one table.
    ['the same replays under another name', runs(table[0]), "this throw is already on the standings as ブラウザ名人's"],
    ['one run for two throws', runs([table[0][0], { ...table[0][1], run: table[0][0].run }, table[0][2]]),
      'the same throw is in two places', 2],
  ];
  for (const [name, body, reason, place = 1] of cases) {
    const response = await fetch(`${base}/api/v1/runs`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    assert.equal(response.status, 400, name);
    const answer = await response.json();
    assert.ok(answer.error.includes(reason), `${name}: ${answer.error}`);
    assert.deepEqual(answer.throw, { level: 1, place }, name);
  }
  assert.equal((await fetch(`${base}/api/v1/players/forger`)).status, 404, 'nothing of a refused upload is stored');
  // The player's own runs, spent already, each on the other throw.
  const swapped = JSON.parse(runs([{ ...table[0][0], run: table[0][1].run }, { ...table[0][1], run: table[0][0].run },
    table[0][2]]));
  swapped.name = 'ブラウザ名人';
  const spent = await fetch(`${base}/api/v1/runs`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(swapped) });
  assert.equal(spent.status, 400);
  assert.match((await spent.json()).error, /this run was already spent on another throw/);

  // Watch the best throw: the standings link plays it back in the browser to the same end.
  await page.goto(`${base}/freesoft/cgi-bin97/vormika.cgi?level=1&verified=1`);
  // Shown with the ✔ of a throw played on a dealt run, and the line that says what it means.
  assert.equal(await page.locator('tr:has-text("ブラウザ名人") span.verified').count(), 1);
  assert.match(await page.textContent('body'), /Verified: every throw was played on ice the station dealt/);
  const href = await page.getAttribute('a.replay', 'href');
  assert.equal(href, `/play/?replay=${table[0][0].replay}`);
  // Plays a replay link to its end, closing the messages on the way; returns the core's state and the words.
  async function playBack(link) {
    await page.goto(`${base}${link}`);
    for (let i = 0; i < 200 && !(await page.evaluate(() => Boolean(globalThis.vormika))); i++) {
      await new Promise((r) => setTimeout(r, 50));
      await page.clock.runFor(16);
    }
    assert.equal(await page.evaluate(() => document.getElementById('board').dataset.replay), 'playing');
    for (let t = 0; t < 60000; t += 16) {
      if (await messageOpen()) await page.keyboard.press('Enter');
      if (await page.evaluate(() => document.getElementById('board').dataset.replay) === 'over' && !(await messageBusy())) break;
      await frame();
    }
    assert.equal(await page.evaluate(() => document.getElementById('board').dataset.replay), 'over');
    return { end: await state(), said: await page.textContent('#replay-status'),
      claim: await page.evaluate(() => document.getElementById('board').dataset.claim) };
  }
  const started = Date.now();
  const honest = await playBack(href);
  assert.equal(honest.end.stoneLeft, replays[0].stopLeft);
  assert.equal(honest.end.score, 925);
  assert.match(honest.said, /Replay over: score 925, as the replay says/);
  assert.equal(honest.claim, 'holds');
  // The player's own table is untouched by a replay played back.
  assert.deepEqual((await page.evaluate(() => globalThis.vormika.book.table))[0].map((e) => e.score), [925, 670, 400]);
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, 'replay-1280x800.png') });
  }
  // The same throw claiming 1000 at the centre: the stone stops where the throw takes it, and the page says the
  // claim differs; a claim of the same score at another place is told by the stone's place.
  for (const [name, claimed, words] of [
    ['a higher score', { score: 1000, stopLeft: layout.Mato.left }, /score 925\. The replay claims score 1000, which differs/],
    ['another place', { stopLeft: replays[0].stopLeft + 15 },
      new RegExp(`score 925 with the stone at ${replays[0].stopLeft}\\. The replay claims score 925 with the stone at ${replays[0].stopLeft + 15}, which differs`)],
    ['a foul', { score: 0, flags: 1 }, /score 925\. The replay claims foul, which differs/],
  ]) {
    const forged = await playBack(`/play/?replay=${encode({ ...replays[0], ...claimed })}`);
    assert.equal(forged.end.stoneLeft, replays[0].stopLeft, name);
    assert.equal(forged.end.score, 925, name);
    assert.match(forged.said, words, name);
    assert.match(forged.said, /リプレイの記録（.*）とは違います/, name);
    assert.equal(forged.claim, 'differs', name);
  }
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, 'replay-1280x800.png') });
  }
  assert.deepEqual(errors, []);
  console.log(`ok: three throws verified and played back (${Date.now() - started} ms of playback)`);
} finally {
  await browser?.close();
  if (station) {
    station.child.kill('SIGTERM');
    await station.exited;
  }
  fs.rmSync(folder, { recursive: true, force: true });
}
