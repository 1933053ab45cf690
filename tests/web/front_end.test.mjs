// The page's own pieces without a browser: the fixed-step clock, the score book in hostile storage, the English
// of every message the core can show, the MIDI reader, and the sheet's hit test.
// usage: node --test front_end.test.mjs  (VORMIKA_BIN_DIR names the build's bin folder for the MIDI file,
// VORMIKA_WASM_CORE the core for the messages)
import { test } from 'node:test';
import { strict as assert } from 'node:assert';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { FixedStepClock } from '../../web/clock.js';
import { ScoreBook } from '../../web/scores.js';
import { english, japanese, PAGE_LINES } from '../../web/english.js';
import { loadCore, EFFECT } from '../../web/core.js';
import { parseMidi } from '../../web/sound.js';
import { Sheet } from '../../web/sheet.js';
import { UploadQueue, formBody } from '../../web/uploads.js';

const source = new URL('../../', import.meta.url).pathname;

// Frames of the given lengths; returns the ticks counted and the most ticks of any frame.
function run(clock, frames, timer = '0:100', interval = 100) {
  let now = 1000, ticks = 0, most = 0;
  clock.advance(now, timer, interval);
  for (const dt of frames) {
    now += dt;
    const n = clock.advance(now, timer, interval);
    ticks += n;
    most = Math.max(most, n);
  }
  return { ticks, most, elapsed: now - 1000 };
}

test('clock: ticks follow the accumulated time, whatever the frame lengths', () => {
  let seed = 5;
  const jitter = () => { seed = (seed * 48271) % 2147483647; return 4 + (seed % 37); };  // 4..40 ms frames
  for (const [name, frames] of [['60 Hz', Array(600).fill(1000 / 60)], ['144 Hz', Array(1440).fill(1000 / 144)],
    ['jittered', Array.from({ length: 900 }, jitter)]]) {
    const r = run(new FixedStepClock(), frames);
    assert.ok(Math.abs(r.ticks - Math.floor(r.elapsed / 100)) <= 1, `${name}: ${r.ticks} ticks in ${r.elapsed} ms`);
    assert.equal(r.most, 1, `${name}: one tick a frame at most`);
  }
});

test('clock: a stall is paid back one tick a frame, at most three ticks owed', () => {
  const r = run(new FixedStepClock(), [16, 16, 2000, ...Array(20).fill(16)]);
  assert.equal(r.most, 1);
  // 0.32 s of frames plus the stall: 3 ticks owed at most, then the ordinary ones.
  assert.ok(r.ticks <= 3 + 1 + Math.floor((16 * 22) / 100), `${r.ticks}`);
});

test('clock: a timer that starts ticks one full interval later; hidden time does not count', () => {
  const c = new FixedStepClock();
  assert.equal(c.advance(0, '0:100', 100), 0);
  assert.equal(c.advance(90, '0:100', 100), 0);
  assert.equal(c.advance(95, '1:300', 300), 0);  // GO!: the run timer starts
  assert.equal(c.advance(390, '1:300', 300), 0);
  assert.equal(c.advance(396, '1:300', 300), 1);
  c.pause();                                       // the tab went to the background
  assert.equal(c.advance(60000, '1:300', 300), 0);
  assert.equal(c.advance(60290, '1:300', 300), 0);
  assert.equal(c.advance(60310, '1:300', 300), 1);
  assert.equal(c.advance(60320, '', 0), 0);        // held by a message: nothing runs
  assert.equal(c.advance(65000, '1:300', 300), 0); // and after it the timer starts afresh
});

class MemoryStorage {
  constructor(text) { this.items = new Map(text === undefined ? [] : [['vormika.highscores', text]]); }
  getItem(k) { return this.items.get(k) ?? null; }
  setItem(k, v) { this.items.set(k, v); }
}

test('scores: whatever the storage holds, only well-formed entries are taken', () => {
  const good = { score: 850, date: '2001-05-06', time: '14:03:09' };
  for (const text of [undefined, '', 'not json', 'null', '42', '{"a":1}', '[[1,2,3]]',
    JSON.stringify([[{ score: 5000, date: '2001-05-06', time: '14:03:09' }, { score: 1.5, date: '2001-05-06', time: '14:03:09' },
      { score: 3, date: '<script>', time: '14:03:09' }]]),
    JSON.stringify([[{ score: 3, date: '2001-05-06', time: '14:03:09\n' }]])]) {
    const book = new ScoreBook(new MemoryStorage(text));
    assert.deepEqual(book.scores(), [[0, 0, 0], [0, 0, 0], [0, 0, 0], [0, 0, 0]], String(text));
  }
  const book = new ScoreBook(new MemoryStorage(JSON.stringify([[good]])), '1.10');
  assert.deepEqual(book.scores()[0], [850, 0, 0]);
  assert.deepEqual(book.table[0], [{ score: 850, date: '2001-05-06', time: '14:03:09' },
    { score: 0, date: '0000-00-00', time: '00:00:00' }, { score: 0, date: '0000-00-00', time: '00:00:00' }]);
});

test('scores: an insertion takes its rank, pushes the rest down and survives a reload', () => {
  const storage = new MemoryStorage();
  const book = new ScoreBook(storage, 'v9');
  book.insert(1, 1, 500, new Date(2026, 11, 21, 9, 5, 7));
  book.insert(1, 1, 700, new Date(2026, 11, 21, 9, 6, 0));
  book.insert(1, 2, 600, new Date(2026, 11, 21, 9, 7, 0));
  book.insert(1, 1, 900, new Date(2026, 11, 21, 9, 8, 0));  // 500 drops out
  book.insert(1, 0, 10);                                      // ranked nowhere: nothing changes
  const again = new ScoreBook(storage, 'v9');
  assert.deepEqual(again.scores()[0], [900, 700, 600]);
  assert.deepEqual(again.table[0][1], { score: 700, date: '2026-12-21', time: '09:06:00' });
  const fields = again.uploadFields();
  assert.equal(fields.length, 1 + 4 * 10);
  assert.deepEqual(fields.slice(0, 5), [['version', 'v9'], ['score1', '2200'], ['score11', '0900'],
    ['date11', '2026-12-21'], ['time11', '09:08:00']]);
  assert.deepEqual(fields.find(([n]) => n === 'score4'), ['score4', '0000']);
  // Storage that refuses to write loses the record, not the game.
  const refusing = new ScoreBook({ getItem: () => null, setItem: () => { throw new Error('quota'); } });
  refusing.insert(2, 1, 300);
  assert.deepEqual(refusing.scores()[1], [300, 0, 0]);
});

// Every message the core raises, as the page gets it: at each level in turn, opened by the scores before it,
// throws at every power with the first k points swept on every tick, k from none to all (over the back line).
async function messagesOfTheCore() {
  const core = await loadCore(readFileSync(process.env.VORMIKA_WASM_CORE));
  const seen = [];
  const take = () => seen.push(...core.effects().filter((e) => e.kind === EFFECT.Message));
  const play = (go, sweeps) => {
    for (let i = 0; i < go; i++) core.tick();
    core.clickGo();
    for (let t = 0; core.state().throwState === 1 && t < 2000; t++) {
      for (const k of sweeps) { core.press(k); core.release(k); }
      core.tick();
    }
    take();
    core.clickGo();  // SET!
  };
  core.start();
  for (let level = 1; level <= 4; level++) {
    if (level > 1) assert.ok(core.level(level), `level ${level} is open`);
    for (let k = 0; k <= 10; k++)
      for (let go = 0; go < core.layout().power.period; go++) play(go, Array.from({ length: k }, (_, i) => i));
  }
  return { ids: core.messageIds(), seen };
}

test('english: every message the core raises has its English line for line, and the page\'s own lines', { skip: !process.env.VORMIKA_WASM_CORE }, async () => {
  const { ids, seen } = await messagesOfTheCore();
  for (const id of Object.keys(PAGE_LINES)) assert.ok(ids.includes(id), `the page words a line of ${id}, a message the core raises`);
  const kinds = new Set(seen.map((m) => m.id));
  for (const id of ['score-zero', 'score-first', 'score', 'line-over', 'unlock-2', 'unlock-3', 'unlock-4'])
    assert.ok(kinds.has(id), `the throws raise ${id}: ${[...kinds]}`);
  for (const m of seen) {
    assert.equal(english(m).length, m.lines.length, `${m.id}: ${m.lines}`);
    assert.equal(japanese(m).length, m.lines.length);
    const n = /スコアは (\d+) です/.exec(m.lines[0])?.[1];
    if (n) assert.ok(english(m)[0].includes(` ${n}.`), `${m.id}: the English names the score ${n}`);
    // No line the page shows sends the player to a menu bar the page has not.
    assert.ok(!japanese(m).some((l) => l.includes('メニューバー')) && !english(m).some((l) => /menu bar/.test(l)), m.id);
  }
  assert.deepEqual(english({ id: '', lines: ['x'], english: [] }), [], 'a message from outside the game has no English here');
});

test('midi: the generated music reads as notes in time', { skip: !process.env.VORMIKA_BIN_DIR }, () => {
  const notes = parseMidi(new Uint8Array(readFileSync(join(process.env.VORMIKA_BIN_DIR, 'vormika1.mid'))));
  assert.ok(notes && notes.length > 20, `${notes?.length} notes`);
  for (const n of notes) {
    assert.ok(n.end >= n.start && n.start >= 0 && n.key >= 0 && n.key < 128 && n.velocity > 0);
  }
  const length = Math.max(...notes.map((n) => n.end));
  assert.ok(length > 5 && length < 600, `${length} s`);
  assert.equal(parseMidi(new Uint8Array([1, 2, 3])), null);
  assert.equal(parseMidi(new Uint8Array(20)), null);
});

test('sheet: a place on the canvas finds the shown sweeping point under it', () => {
  const layout = {
    client: { left: 0, top: 0, width: 9420, height: 2655 },
    ClickPoint: Array.from({ length: 10 }, (_, i) => ({ left: 2040 + 480 * i, top: 600, width: 480, height: 960 })),
  };
  const sheet = new Sheet({ getContext: () => ({}) }, layout, {});
  const css = 1256;  // twice the window's 628 pixels
  for (let i = 0; i < 10; i++) {
    const x = ((2040 + 480 * i + 240) * css) / 9420, y = ((600 + 480) * css) / 9420;
    assert.equal(sheet.pointAt(x, y, css, 0x3ff), i);
    assert.equal(sheet.pointAt(x, y, css, 0x3ff & ~(1 << i)), -1, 'a hidden point takes no press');
  }
  assert.equal(sheet.pointAt(10, 10, css, 0x3ff), -1);
  assert.equal(sheet.pointAt(((2040 - 1) * css) / 9420, (800 * css) / 9420, css, 0x3ff), -1);
});

test('uploads: the form\'s body in Shift_JIS as a browser sends it; a waiting upload goes once, and waits without a station', async () => {
  // The desktop page's name in Shift_JIS; a blank as "+"; what the code page lacks as a character reference;
  // the yen sign and the halfwidth katakana as their single bytes.
  assert.equal(formBody([['name1', '氷上太郎'], ['url1', 'http://a b/'], ['x', '😀'], ['y', '¥ｱ']]),
    'name1=%95X%8F%E3%91%BE%98Y&url1=http%3A%2F%2Fa+b%2F&x=%26%23128512%3B&y=%5C%B1');
  // The IBM extensions, not their NEC-selected copies: U+2170 (small roman one) is FA 40.
  assert.equal(formBody([['n', '\u2170']]), 'n=%FA%40');

  const storage = new MemoryStorage();
  const queue = new UploadQueue(storage);
  queue.add('a=1', 'one', new Date(0));
  queue.add('a=2', 'two', new Date(1));
  const offline = () => Promise.reject(new TypeError('Failed to fetch'));
  assert.deepEqual(await queue.send('/u', offline), []);
  assert.deepEqual(new UploadQueue(storage).waiting().map((u) => u.name), ['one', 'two'], 'kept through a reload');
  const bodies = [];
  let release;
  const slow = (url, init) => { bodies.push(init.body); return new Promise((r) => { release = () => r({ status: 200 }); }); };
  const first = queue.send('/u', slow);
  assert.deepEqual(await queue.send('/u', slow), [], 'a second sending while one goes sends nothing');
  release();
  await new Promise((r) => setImmediate(r));
  release();
  assert.deepEqual(await first, [200, 200]);
  assert.deepEqual(bodies, ['a=1', 'a=2'], 'each once, in order');
  assert.deepEqual(queue.waiting(), []);
});
