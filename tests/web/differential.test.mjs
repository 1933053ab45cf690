// The same core, proved: random input scripts through the native core (vormika_trace) and through the
// WebAssembly build, both its own script runner and the C interface as the page drives it, frame by frame.
// Usage: node differential.test.mjs <vormika_trace> <vormika_core.wasm> [scripts=500] [seed=1]
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { strict as assert } from 'node:assert';
import { loadCore } from '../../web/core.js';

const [tracer, wasm, countArg = '500', seedArg = '1'] = process.argv.slice(2);
const count = Number(countArg);

// A small seeded generator (xorshift32), so that a failing script can be made again.
let seed = Number(seedArg) >>> 0 || 1;
const rand = () => {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
};
const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));

function randomScript() {
  const level = int(1, 4);
  const fields = [`level=${level}`];
  if (rand() < 0.6) fields.push(`ice=${Array.from({ length: 10 }, () => int(0, 100)).join(',')}`);
  fields.push(`go=${int(0, 25)}`);
  // Sweeps: bursts of presses and releases (mouse or key) on points ahead, sometimes a press with no release, now and then
  // a point the stone has passed.
  const sweeps = [];
  let tick = 0;
  const n = int(0, 80);
  for (let i = 0; i < n; i++) {
    tick += rand() < 0.5 ? 0 : int(1, 3);
    const point = int(0, 9);
    // The mouse, or the point's key (held keys, repeated downs and ups without a down included).
    const [down, up] = rand() < 0.6 ? ['p', 'r'] : ['k', 'u'];
    sweeps.push(`${tick}${down}${point}`);
    if (rand() < 0.85) sweeps.push(`${tick + (rand() < 0.5 ? 0 : 1)}${up}${point}`);
  }
  // Keep the ticks in order, as the format asks.
  sweeps.sort((a, b) => parseInt(a) - parseInt(b));
  if (sweeps.length) fields.push(`sweep=${sweeps.join(',')}`);
  if (rand() < 0.08) fields.push(`retry=${int(0, 30)}`);
  return fields.join(' ');
}

function parseFrame(line) {
  const [tick, ...rest] = line.split(' ');
  const f = { tick: Number(tick), stopped: false };
  for (const field of rest) {
    if (field === 'stopped') { f.stopped = true; continue; }
    const [k, v] = field.split('=');
    f[k] = k === 'G1' ? v.split(',').map(Number) : Number(v);
  }
  return f;
}

// The page's way: start, level, ice, power ticks, GO!, then sweeps and ticks, reading the state each tick.
function driveCore(core, line) {
  const fields = Object.fromEntries(line.split(' ').map((f) => f.split('=')));
  core.start();
  const level = Number(fields.level ?? 1);
  if (level !== 1) core.playAtLevel(level);
  if (fields.ice) core.setIce(fields.ice.split(',').map(Number));
  for (let i = 0; i < Number(fields.go ?? 0); i++) core.tick();
  core.clickGo();
  const sweeps = (fields.sweep ? fields.sweep.split(',') : []).map((s) => {
    const m = /^(\d+)([prku])(\d)$/.exec(s);
    return { tick: Number(m[1]), kind: m[2], point: Number(m[3]) };
  });
  const retry = fields.retry === undefined ? -1 : Number(fields.retry);
  const frame = (tick) => {
    const s = core.state();
    return { tick, x: s.stoneLeft, v: s.speed, G0: s.G0, G1: s.G1, points: s.visiblePoints, score: s.score,
      foul: s.foul, stopped: s.throwState === 2 };
  };
  const frames = [frame(0)];
  let next = 0;
  for (let tick = 0; tick < 5000 && !frames.at(-1).stopped; tick++) {
    for (; next < sweeps.length && sweeps[next].tick === tick; next++)
      ({ p: core.press, r: core.release, k: core.keyPress, u: core.keyRelease })[sweeps[next].kind].call(core, sweeps[next].point);
    if (retry === tick) core.clickRetry(); else core.tick();
    frames.push(frame(tick + 1));
  }
  core.effects();  // drop what the run asked for
  return frames;
}

const scripts = Array.from({ length: count }, randomScript);
const native = spawnSync(tracer, { input: scripts.join('\n') + '\n', encoding: 'utf8', maxBuffer: 1 << 30 });
assert.equal(native.status, 0, native.stderr);
const blocks = native.stdout.split('\n\n').filter((b) => b.length);
assert.equal(blocks.length, scripts.length);

const core = await loadCore(readFileSync(wasm));
let frames = 0, fouls = 0, scored = 0;
for (let i = 0; i < scripts.length; i++) {
  const [line, ...trace] = blocks[i].split('\n');
  assert.equal(line, scripts[i]);
  assert.notEqual(trace[0], 'error', `script ${i} refused: ${line}`);
  // The wasm build's own runner writes the very same text.
  assert.equal(core.runScript(line), trace.join('\n') + '\n', `script ${i}: ${line}`);
  // And the C interface, driven as the page drives it, reports the same numbers at every tick.
  const expected = trace.map(parseFrame);
  const actual = driveCore(core, line);
  assert.equal(actual.length, expected.length, `script ${i}: ${line}`);
  for (let t = 0; t < expected.length; t++) assert.deepEqual(actual[t], expected[t], `script ${i} tick ${t}: ${line}`);
  frames += expected.length;
  if (expected.at(-1).foul) fouls++;
  if (expected.at(-1).score > 0) scored++;
}
// The scripts reach every ending, or the comparison proves less than it claims.
assert.ok(fouls > 0 && scored > 0 && fouls + scored < scripts.length, `fouls ${fouls}, scored ${scored}`);
console.log(`${scripts.length} scripts, ${frames} frames identical (${fouls} fouls, ${scored} scored)`);

// The table box comes from the core too: the page's entries, written as the desktop's box writes them.
const entry = (score, date, time) => ({ score, date, time });
assert.deepEqual(core.tableLines(2, [entry(925, '2026-12-21', '09:06:00'), entry(925, '2026-12-20', '23:59:59'),
  entry(0, '0000-00-00', '00:00:00')]), ['*** ColdDay ***', '1st : 925 (2026-12-21 09:06:00)',
  '2nd : 925 (2026-12-20 23:59:59)', '3rd : 0 (0000-00-00 00:00:00)']);
assert.deepEqual(core.tableLines(5, []), []);
