// The browser version's front end: forwards the player's events to the core, draws what it reports, and plays
// and shows the effects it asks for. No rule of the game lives here.
import { loadCore, EFFECT, CAPTIONS } from './core.js';
import { asset } from './manifest.js';
import { FixedStepClock } from './clock.js';
import { Sheet, PICTURES, FIRST_PICTURES } from './sheet.js';
import { Sound } from './sound.js';
import { ScoreBook } from './scores.js';
import { english, japanese } from './english.js';
import { UploadQueue, formBody } from './uploads.js';

function loadPicture(name) {
  const img = new Image();
  img.src = asset(name);
  return img.decode().then(() => [name, img], () => [name, null]);
}

// The core and the pictures of the first paint are asked for before anything else is done; the other pictures
// only once the sheet is drawn, so that they take no connection or decoder from these.
const pictures = {};
const [core] = await Promise.all([
  loadCore(asset('vormika_core.wasm')),
  Promise.all(FIRST_PICTURES.map(loadPicture)).then((list) => list.forEach(([n, img]) => { pictures[n] = img; })),
]);
// ---- The first paint: the sheet as the core has it, before anything else on the page is set up ----

const $ = (id) => document.getElementById(id);
const storage = (() => { try { return globalThis.localStorage; } catch { return null; } })();
const layout = core.layout();
const book = new ScoreBook(storage, core.uploadVersion);
core.start(book.scores());
// /play/?replay=...: a throw played back, not a game; the player's own table is left alone.
const replayText = new URLSearchParams(location.search).get('replay');
const playback = replayText !== null && core.loadPlayback(replayText);

const board = $('board'), canvas = $('sheet'), bGO = $('bGO'), bRETRY = $('bRETRY');
const sheet = new Sheet(canvas, layout, pictures);
let state = core.state();
// The backing store to the board's width; true when it changed (and was cleared).
function fit() {
  const width = board.clientWidth;
  // One pixel of the window is this many CSS pixels: the buttons' captions scale with it.
  board.style.setProperty('--k', String((width * layout.twipsPerPixel) / layout.client.width));
  return sheet.resize(width, devicePixelRatio || 1);
}
fit();
sheet.draw(state);
performance.mark('sheet-drawn');
// The rest is set up once the frame with the sheet has been made, while it is being shown.
await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

Promise.all(PICTURES.filter((n) => !FIRST_PICTURES.includes(n)).map(loadPicture)).then((list) => {
  list.forEach(([n, img]) => { pictures[n] = img; });
  sheet.draw(state);
});
const sound = new Sound(asset);
const clock = new FixedStepClock();
let audible = false;  // the audible gauge is on
// The tone follows the power while the gauge swings, and is silent otherwise.
function gaugeTone(s) {
  const swinging = audible && !held && s.throwState === 0 && s.timer0Running;
  const hz = swinging ? core.gaugePitch(s.G0) : null;
  if (hz !== sound.toneHz) sound.gaugeTone(hz);
}
let held = false;  // a message is open: no tick and no input reaches the game

// The gauges as screen readers see them; the canvas draws them.
const G1 = layout.G1.map((r, i) => {
  const g = document.createElement('div');
  g.className = 'gauge';
  g.id = `G1_${i}`;
  g.setAttribute('role', 'progressbar');
  g.setAttribute('aria-label', `Ice temperature ${i + 1}`);
  g.setAttribute('aria-valuemin', '0');
  g.setAttribute('aria-valuemax', String(layout.G1Max));
  board.append(g);
  return g;
});
const place = (el, r) => {
  const c = layout.client;
  Object.assign(el.style, { left: `${(100 * r.left) / c.width}%`, top: `${(100 * r.top) / c.height}%`,
    width: `${(100 * r.width) / c.width}%`, height: `${(100 * r.height) / c.height}%` });
};
place(bGO, layout.bGO);
place(bRETRY, layout.bGO);
place($('G0'), layout.G0);
G1.forEach((g, i) => place(g, layout.G1[i]));

// Each sweeping point as a button a screen reader, a switch or a keyboard reaches: pressed and released as the
// mouse presses and releases the point (Space or Enter held, a pointer held). Over the sheet where the point is
// large enough to touch, otherwise in the pad at the bottom of the screen.
const points = layout.ClickPoint.map((r, i) => {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'point';
  b.id = `ClickPoint_${i}`;
  b.textContent = String(i + 1);
  b.setAttribute('aria-label', `Sweep point ${i + 1}`);
  b.style.gridArea = `p${i}`;
  place(b, r);
  let down = null;  // what holds the point: a pointer's id or 'key'
  const lift = (by) => {
    if (down === null || (by !== undefined && by !== down)) return;
    down = null;
    handle(() => core.release(i));
  };
  b.addEventListener('pointerdown', (e) => {
    sound.unlock();
    e.preventDefault();
    if (down !== null) return;
    b.setPointerCapture?.(e.pointerId);
    down = e.pointerId;
    handle(() => core.press(i));
  });
  b.addEventListener('pointerup', (e) => lift(e.pointerId));
  b.addEventListener('pointercancel', (e) => lift(e.pointerId));
  b.addEventListener('keydown', (e) => {
    if (e.key !== ' ' && e.key !== 'Enter') return;
    e.preventDefault();
    if (e.repeat || down !== null) return;
    down = 'key';
    handle(() => core.press(i));
  });
  b.addEventListener('keyup', (e) => { if (e.key === ' ' || e.key === 'Enter') { e.preventDefault(); lift('key'); } });
  b.addEventListener('blur', () => lift('key'));
  b.addEventListener('contextmenu', (e) => e.preventDefault());
  board.append(b);
  return b;
});

// Where the sheet is too small for a thumb (a point or GO! under 44 CSS px), the controls of a throw move to a
// pad at the bottom of the screen, within the thumb's reach.
const pad = $('pad'), tone = $('bTONE');
const MIN_TARGET = 44;
function arrange() {
  const k = board.clientWidth / layout.client.width;
  const small = Math.min(layout.ClickPoint[0].width, layout.bGO.height) * k < MIN_TARGET;
  if (small === document.body.classList.contains('pad')) return;
  const focused = document.activeElement;
  document.body.classList.toggle('pad', small);
  // Over the sheet each control sits on its rectangle; in the pad, the pad's grid places it.
  const placed = [[bGO, layout.bGO], [bRETRY, layout.bGO], ...points.map((b, i) => [b, layout.ClickPoint[i]])];
  if (small) {
    pad.append(bGO, bRETRY, tone, ...points);
    for (const [el] of placed) for (const p of ['left', 'top', 'width', 'height']) el.style.removeProperty(p);
  } else {
    board.append(bGO, bRETRY, ...points);
    $('near-go').append(tone);
    for (const [el, r] of placed) place(el, r);
  }
  pad.hidden = !small;
  if (focused && focused !== document.body && !focused.isConnected) focused.focus();
  else focused?.focus?.();
  document.body.style.setProperty('--pad-height', `${small ? pad.offsetHeight : 0}px`);
}

// A change of width or of pixel ratio; the observer's first report finds the size the sheet was drawn at.
const resize = () => {
  arrange();
  if (fit()) sheet.draw(state);
};
new ResizeObserver(resize).observe(board);
matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener?.('change', resize);

// Brings the page in line with the core after every input, as the window does after every handler.
let shown = {};
// buttons: false while the messages of a run's end are still to be closed, as the window shows them over the
// sheet before the throw is finished.
function sync(buttons = true) {
  state = core.state();
  sheet.draw(state);
  show(buttons);
}
// What a screen reader says of the sheet: where the stone is against the target's centre.
function sheetLabel(s) {
  const where = `${Math.abs(s.stoneOffset)} ${s.stoneOffset < 0 ? 'short of' : 'past'} the target's centre`;
  return [`The sheet of ice: the stone ${where}`, `The stone running, ${where}`, `The stone stopped ${where}`][s.throwState];
}
// The page's own elements as the state has them (the canvas is drawn apart).
function show(buttons = true) {
  const s = state;
  const label = sheetLabel(s);
  if (canvas.getAttribute('aria-label') !== label) canvas.setAttribute('aria-label', label);
  if (s.visiblePoints !== shown.visiblePoints) {
    let focusLost = false;
    points.forEach((b, i) => {
      const visible = Boolean(s.visiblePoints & (1 << i));
      if (!visible && document.activeElement === b) focusLost = true;
      b.hidden = !visible;
      // The stone passing a point, heard with the audible gauge.
      if (audible && shown.visiblePoints !== undefined && (shown.visiblePoints & (1 << i)) && !visible) sound.tick();
    });
    // The focus goes on to the next point ahead, or to RETRY!, never to the page's start.
    if (focusLost) (points.find((b) => !b.hidden) ?? bRETRY).focus();
  }
  gaugeTone(s);
  if (s.G0 !== shown.G0) $('G0').setAttribute('aria-valuenow', String(s.G0));
  s.G1.forEach((v, i) => { if (v !== shown.G1?.[i]) G1[i].setAttribute('aria-valuenow', String(v)); });
  if (buttons) {
    const caption = CAPTIONS[s.bGOCaption];
    if (bGO.textContent !== caption) bGO.textContent = caption;
    const goHadFocus = document.activeElement === bGO;
    bGO.hidden = !s.bGOVisible;
    bRETRY.hidden = !s.bRETRYVisible;
    if (goHadFocus && bGO.hidden && !bRETRY.hidden) bRETRY.focus();  // the keyboard keeps a visible focus
  }
  if (s.level !== shown.level) {
    const title = core.caption();
    document.title = title;
    $('caption').textContent = title;
  }
  document.querySelectorAll('button.level').forEach((b) => {
    const bit = 1 << (Number(b.dataset.level) - 1);
    b.disabled = !(s.levelEnabled & bit);
    b.setAttribute('aria-pressed', String(Boolean(s.levelChecked & bit)));
  });
  board.dataset.state = ['Ready', 'Running', 'Stopped'][s.throwState];
  // The power taken, said once when GO! is pressed (the gauge itself is heard, not read).
  if (s.throwState === 1 && shown.throwState === 0) $('announce').textContent = `Power ${shown.G0}`;
  // On a short screen the run is watched whole: the sheet comes up from behind the pad when the throw starts.
  if (s.throwState === 1 && shown.throwState !== 1 && document.body.classList.contains('pad')) {
    const bottom = board.getBoundingClientRect().bottom, padTop = pad.getBoundingClientRect().top;
    if (bottom > padTop) scrollBy({ top: bottom - padTop, behavior: 'instant' });
  }
  shown = s;
}

// ---- Runs: the station deals the ice of each throw, so that its replay can be verified ----

// The run for the throw being readied (its ice set in the core), and the one the last GO! was played on.
let run = null, throwRun = null, dealing = 0;
const stationReachable = replayText === null && /^https?:$/.test(location.protocol);
async function askRun() {
  if (!stationReachable) return;
  const asked = ++dealing, level = core.state().level;
  let dealt = null;
  try {
    const response = await fetch(`/api/v1/deal?level=${level}`, { method: 'POST' });
    if (response.ok) dealt = await response.json();
  } catch { /* offline: the throw is played on the core's own ice, and goes up unverified */ }
  // Only for the ready state it was asked in: not after GO!, another level or a later ask.
  const s = core.state();
  if (!dealt || asked !== dealing || s.throwState !== 0 || s.level !== level || dealt.level !== level ||
      !Array.isArray(dealt.ice) || dealt.ice.length !== 10) return;
  core.setIce(dealt.ice);
  run = { token: String(dealt.run), level };
  sync();
  // A run is taken up to ten minutes after it was dealt: a throw still waiting after eight gets a new one.
  const dealtRun = run;
  setTimeout(() => { if (run === dealtRun && core.state().throwState === 0 && !held) askRun(); }, 8 * 60 * 1000);
}
// Called after every input: a ready state that has just begun (or changed level) gets a run of its own.
let readied = null;
function followRuns(before) {
  const s = core.state();
  if (before.throwState === 0 && s.throwState === 1) throwRun = run?.level === s.level ? run : null;
  const ready = s.throwState === 0 ? `${s.level}` : null;
  if (ready !== readied || (ready && before.throwState !== 0)) {
    run = null;
    if (ready) askRun();
  }
  readied = ready;
}

// Runs one input, shows its result, then plays and shows what it asked for, in order.
function handle(input) {
  if (held) return false;
  const before = core.state();
  const taken = input();
  followRuns(before);
  const effects = core.effects();
  sync(!effects.some((e) => e.kind === EFFECT.Message || e.kind === EFFECT.Table));
  runEffects(effects);
  return taken;
}

async function runEffects(effects) {
  if (effects.length) {
    held = true;
    gaugeTone(state);
    for (const e of effects) {
      if (e.kind === EFFECT.Sound) sound.play(e.value);
      else if (e.kind === EFFECT.Music) sound.playMusic();
      else if (e.kind === EFFECT.Inserted && !playback)
        book.insert(e.level, e.value, e.score, new Date(), core.replay(), throwRun?.token ?? '');
      else if (e.kind === EFFECT.Message) await showMessage(e.title || 'VORMIKA', japanese(e), english(e));
      else if (e.kind === EFFECT.Table && !playback) await showMessage('HIGH SCORE TABLE', core.tableLines(e.value, book.table[e.value - 1]));
    }
    held = false;
    sync();
    fillUploadFields();
  }
  const focus = [null, bGO, bRETRY][core.focusRequested()];
  if (focus && !focus.hidden) focus.focus();
}

const dialog = $('message');
// lines: the Japanese (or the table's own text); englishLines: their English, where they have one.
function showMessage(title, lines, englishLines = []) {
  $('message-title').textContent = title;
  const paragraphs = (list) => list.filter(Boolean).map((t) => Object.assign(document.createElement('p'), { textContent: t }));
  $('message-ja').replaceChildren(...paragraphs(lines));
  $('message-en').replaceChildren(...paragraphs(englishLines));
  board.dataset.message = lines.join('\n');
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => { delete board.dataset.message; resolve(); }, { once: true });
    dialog.showModal();
  });
}

// ---- The player's events ----

bGO.addEventListener('click', () => handle(() => core.clickGo()));
bRETRY.addEventListener('click', () => handle(() => core.clickRetry()));
// After a level is chosen the focus goes back to GO!, so that Space throws rather than choosing the level again.
document.querySelectorAll('button.level').forEach((b) =>
  b.addEventListener('click', () => {
    handle(() => core.level(Number(b.dataset.level)));
    (bGO.hidden ? bRETRY : bGO).focus();
  }));
$('mHighScore').addEventListener('click', async () => {
  if (held) return;
  held = true;
  await showMessage('HIGH SCORE TABLE', core.tableLines(state.level, book.table[state.level - 1]));
  held = false;
});

// Every press and release on a sweeping point, by mouse or by each touch, reaches the core with its point;
// the release goes to the point on which it was pressed.
const pressed = new Map();  // pointer id -> point
canvas.addEventListener('pointerdown', (e) => {
  sound.unlock();
  const r = canvas.getBoundingClientRect();
  const k = sheet.pointAt(e.clientX - r.left, e.clientY - r.top, r.width, state.visiblePoints);
  if (k < 0) return;
  e.preventDefault();
  canvas.setPointerCapture?.(e.pointerId);
  pressed.set(e.pointerId, k);
  handle(() => core.press(k));
});
const lift = (e) => {
  if (!pressed.has(e.pointerId)) return;
  const k = pressed.get(e.pointerId);
  pressed.delete(e.pointerId);
  handle(() => core.release(k));
};
canvas.addEventListener('pointerup', lift);
canvas.addEventListener('pointercancel', lift);
canvas.addEventListener('contextmenu', (e) => e.preventDefault());

// The digit row sweeps the ten points (the core says which key is which); Esc is RETRY!.
const keysDown = new Map();  // key code -> point
document.addEventListener('keydown', (e) => {
  sound.unlock();
  if (playback) return;
  if (e.target instanceof HTMLInputElement || e.ctrlKey || e.altKey || e.metaKey) return;
  if (e.key === 'Escape' && !bRETRY.hidden && !held) {
    e.preventDefault();
    bRETRY.click();
    return;
  }
  const k = core.sweepPointOfKey(e.key);
  if (k < 0) return;
  e.preventDefault();
  if (e.repeat) return;
  keysDown.set(e.code, k);
  handle(() => core.keyPress(k));
});
document.addEventListener('keyup', (e) => {
  if (!keysDown.has(e.code)) return;
  const k = keysDown.get(e.code);
  keysDown.delete(e.code);
  handle(() => core.keyRelease(k));
});
addEventListener('pointerdown', () => sound.unlock(), { capture: true });

// ---- Sound and music choices, kept with the page ----

const SETTINGS = 'vormika.settings';
let settings = {};
try { settings = JSON.parse(storage?.getItem(SETTINGS) ?? '{}') ?? {}; } catch { settings = {}; }
const saveSettings = () => { try { storage?.setItem(SETTINGS, JSON.stringify(settings)); } catch { /* refused */ } };
function choose(kind, mode) {
  if (kind === 'sound') sound.soundMode = mode; else { sound.musicMode = mode; if (mode === 'NO') sound.stopMusic(); }
  document.querySelectorAll(`button.${kind}`).forEach((b) => b.setAttribute('aria-pressed', String(b.dataset.mode === mode)));
  settings[kind] = mode;
  saveSettings();
}
if (['WAVE', 'BEEP', 'NO'].includes(settings.sound)) choose('sound', settings.sound);
if (['MIDI', 'NO'].includes(settings.music)) choose('music', settings.music);
for (const kind of ['sound', 'music'])
  document.querySelectorAll(`button.${kind}`).forEach((b) => b.addEventListener('click', () => choose(kind, b.dataset.mode)));

// The audible gauge: its own switch beside GO!, kept with the page's settings; the effects' modes leave it alone.
function setAudible(on) {
  audible = on;
  tone.setAttribute('aria-pressed', String(on));
  settings.audible = on;
  saveSettings();
  gaugeTone(state);
}
tone.addEventListener('click', () => {
  sound.unlock();
  setAudible(!audible);
});
if (settings.audible === true) setAudible(true);

// ---- Upload: the same form as the desktop's upload page ----

const form = $('upload-form');
for (const name of ['name1', 'mail1', 'url1'])
  if (typeof settings[name] === 'string') form.elements[name].value = settings[name];
function fillUploadFields() {
  $('upload-fields').replaceChildren(...book.uploadFields().map(([name, value]) =>
    Object.assign(document.createElement('input'), { type: 'hidden', name, value })));
}
fillUploadFields();
// With no network the form's upload waits in the browser and goes when the station can be reached again.
const queue = new UploadQueue(storage);
form.addEventListener('submit', (e) => {
  fillUploadFields();
  for (const name of ['name1', 'mail1', 'url1']) settings[name] = form.elements[name].value;
  saveSettings();
  if (navigator.onLine !== false) return;
  e.preventDefault();
  queue.add(formBody([...new FormData(form)].map(([n, v]) => [n, String(v)])), form.elements.name1.value);
  showWaiting();
});

// Japanese first, marked as such, then English: the page's way with every text of its own.
const ja = (text) => Object.assign(document.createElement('span'), { lang: 'ja', textContent: text });
const both = (japanese, english) => [ja(japanese), ` / ${english}`];

// What waits to be sent, in sight beside the upload form.
function showWaiting(sent = []) {
  const n = queue.waiting().length, waiting = $('upload-waiting');
  const said = [];
  if (sent.length) said.push(...both(`待っていたアップロード ${sent.length} 件を送りました`,
    `${sent.length} waiting upload${sent.length > 1 ? 's' : ''} sent${sent.every((s) => s === 200) ? '' : ' (see the standings for the answer)'}. `));
  if (n) said.push(...both(`オフラインのアップロード ${n} 件がステーションにつながるのを待っています`,
    `${n} upload${n > 1 ? 's' : ''} made offline wait${n > 1 ? '' : 's'} for the station (${queue.waiting().map((u) => u.name).join(', ')}).`));
  waiting.replaceChildren(...said);
  waiting.hidden = said.length === 0;
}
async function sendWaiting() {
  if (!queue.waiting().length || navigator.onLine === false) return showWaiting();
  showWaiting(await queue.send(form.action));
}
addEventListener('online', sendWaiting);
sendWaiting();

// A verified upload: the same tables with the replay of every throw in them, checked by the station.
$('bUPLOADV').addEventListener('click', async () => {
  const answer = $('upload-answer');
  const body = book.runsBody(form.elements.name1.value, form.elements.mail1.value, form.elements.url1.value);
  if (!body) {
    answer.replaceChildren(...both('ステーションが配った氷で投げていない記録があります。フォームからは検証なしでアップロードできます',
      'Some scores were not played on ice the station dealt (made offline, or before replays were kept): ' +
      'the form uploads them, without the ✔ that only a verified upload earns.'));
    return;
  }
  for (const name of ['name1', 'mail1', 'url1']) settings[name] = form.elements[name].value;
  saveSettings();
  let reply;
  try {
    const response = await fetch('/api/v1/runs', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body });
    reply = { status: response.status, json: await response.json().catch(() => ({})) };
  } catch {
    reply = { status: 0, json: {} };
  }
  if (reply.status === 200) {
    const places = (reply.json.places ?? []).map((p) => `Level ${p.level}: ${p.place}`).join(', ');
    const link = Object.assign(document.createElement('a'), { href: '/freesoft/cgi-bin97/vormika.cgi?verified=1' });
    link.append(...both('検証済みランキング', 'Verified standings'));
    answer.replaceChildren(...both('検証済みでアップロードしました', `Verified and stored — ${places}. `), link);
  } else if (reply.status === 0) {
    answer.replaceChildren(...both('ステーションに届きません', 'The station cannot be reached.'));
  } else {
    const j = reply.json;
    const where = j.throw ? ` (Level ${j.throw.level}${j.throw.place ? `, ${j.throw.place}` : ''})` : '';
    answer.replaceChildren(ja(`アップロードできませんでした${where}: ${j.japanese ?? ''}`),
      ` / Refused${where}: ${j.error ?? reply.status}`);
  }
});

// ---- Playing a replay back ----

// The end shown is the core's; the replay's own claim only beside it, and said to differ when it does.
let replayOver = false;
function showReplayOver() {
  if (replayOver) return;
  replayOver = true;
  const { result, claim, claimHolds } = core.playback();
  const end = (e, where) => (e.foul ? 'foul' : `score ${e.score}`) + (where ? ` with the stone at ${e.stopLeft}` : '');
  const endJa = (e, where) => (e.foul ? 'ファウル' : `スコア ${e.score}`) + (where ? `（石の位置 ${e.stopLeft}）` : '');
  // Stop positions are named only when the scores alone do not show the difference.
  const where = !claimHolds && end(result) === end(claim);
  const again = Object.assign(document.createElement('a'), { href: './' });
  again.append(...both('自分で遊ぶ', 'Play yourself'));
  const said = claimHolds
    ? both(`再生終了: ${endJa(result)}（リプレイの記録どおり）`, `Replay over: ${end(result)}, as the replay says. `)
    : both(`再生終了: ${endJa(result, where)}。リプレイの記録（${endJa(claim, where)}）とは違います`,
      `Replay over: ${end(result, where)}. The replay claims ${end(claim, where)}, which differs. `);
  $('replay-status').replaceChildren(...said, again);
  board.dataset.replay = 'over';
  board.dataset.claim = claimHolds ? 'holds' : 'differs';
}
if (replayText !== null) {
  document.querySelector('nav').hidden = true;
  $('upload').hidden = true;
  board.inert = true;
  $('replay-status').hidden = false;
  $('replay-status').replaceChildren(...(playback ? both('リプレイ再生中', `Playing back a throw at level ${core.playback().level}`)
    : both('リプレイが読めません', 'This replay cannot be read.')));
  board.dataset.replay = playback ? 'playing' : 'bad';
}

// ---- The clock ----

document.addEventListener('visibilitychange', () => { if (document.hidden) clock.pause(); });
function frame(now) {
  requestAnimationFrame(frame);
  const s = state;
  let timer = '', interval = 0;
  if (!held && !document.hidden) {
    if (s.timer0Running) [timer, interval] = [`0:${s.timer0Interval}`, s.timer0Interval];
    else if (s.timer1Running) [timer, interval] = [`1:${s.timer1Interval}`, s.timer1Interval];
  }
  if (clock.advance(now, timer, interval)) {
    if (playback) {
      handle(() => core.playbackStep());
      if (core.playback().finished) showReplayOver();
    } else if (handle(() => core.tick())) {
      ticks++;
    }
  }
}
let ticks = 0;  // ticks taken, for tests that act at a known tick

show();
followRuns({ throwState: -1 });
bGO.focus();
// The controls around the sheet (their text, fonts and the form) are laid out in the frame after the sheet's.
requestAnimationFrame(() => {
  document.body.classList.add('painted');
  for (const el of [document.querySelector('header'), $('help'), $('turn'), $('near-go')]) el.hidden = false;
  arrange();
  if (replayText === null) $('upload').hidden = false;
  requestAnimationFrame(() => performance.mark('page-painted'));
  // Installable: the manifest is named only now, so that its request takes no connection from the first paint's.
  document.head.append(Object.assign(document.createElement('link'), { rel: 'manifest', href: asset('manifest.webmanifest') }));
  // Offline play from the next visit on: the worker is set up once the page has loaded, taking nothing from it.
  if (replayText === null && 'serviceWorker' in navigator) {
    const register = () => navigator.serviceWorker.register(asset('sw.js'), { scope: './' }).catch(() => {});
    if (document.readyState === 'complete') setTimeout(register, 0); else addEventListener('load', register, { once: true });
  }
  board.dataset.ready = 'true';
  requestAnimationFrame(frame);
});
// For tests and replays: the page's core and its scores.
globalThis.vormika = { core, book, layout, playback, sound, get ticks() { return ticks; }, get draws() { return sheet.draws; },
  get run() { return run; } };
