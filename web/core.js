// The game core (vormika_core.wasm) behind a small JavaScript face: inputs in, numbers and effects out.

// The fields of vm_state, in the order of web/core_api.cpp.
const FIELDS = ['throwState', 'level', 'G0', ...Array.from({ length: 10 }, (_, i) => `G1_${i}`), 'stoneLeft',
  'stonePicture', 'visiblePoints', ...Array.from({ length: 10 }, (_, i) => `picture_${i}`), 'bGOVisible',
  'bRETRYVisible', 'bGOCaption', 'timer0Running', 'timer0Interval', 'timer1Running', 'timer1Interval',
  'levelEnabled', 'levelChecked', 'score', 'foul', 'focusRequested'];
const FIELD = Object.fromEntries(FIELDS.map((name, i) => [name, i]));

export const THROW_STATE = ['Ready', 'Running', 'Stopped'];
export const CAPTIONS = ['GO!', 'SET!', ''];
export const EFFECT = { Sound: 0, Music: 1, Message: 2, Table: 3, Inserted: 4 };

// source: a URL (fetched, compiled while it streams) or the module's bytes.
export async function loadCore(source) {
  const imports = { wasi_snapshot_preview1: { proc_exit(code) { throw new Error(`core exited with ${code}`); } } };
  let instance;
  if (typeof source === 'string' || source instanceof URL) {
    const response = fetch(source);
    try {
      ({ instance } = await WebAssembly.instantiateStreaming(response, imports));
    } catch {
      // A server that gives the module another type: compile from the bytes.
      ({ instance } = await WebAssembly.instantiate(await (await fetch(source)).arrayBuffer(), imports));
    }
  } else {
    ({ instance } = await WebAssembly.instantiate(source, imports));
  }
  return new Core(instance.exports);
}

export class Core {
  constructor(x) {
    this.x = x;
    x._initialize();
    if (x.vm_field_count() !== FIELDS.length) throw new Error('core and page disagree on the state fields');
    this.decoder = new TextDecoder();
    this.encoder = new TextEncoder();
  }

  // scores[level - 1][rank - 1]
  start(scores = []) {
    for (let level = 1; level <= 4; level++)
      for (let rank = 1; rank <= 3; rank++) this.x.vm_set_score(level, rank, scores[level - 1]?.[rank - 1] ?? 0);
    this.x.vm_start();
  }
  tick() { return this.x.vm_tick() === 1; }
  press(point) { return this.x.vm_press(point) === 1; }
  release(point) { return this.x.vm_release(point) === 1; }
  keyPress(point) { return this.x.vm_key_press(point) === 1; }
  keyRelease(point) { return this.x.vm_key_release(point) === 1; }
  clickGo() { return this.x.vm_click(0) === 1; }
  clickRetry() { return this.x.vm_click(1) === 1; }
  level(n) { return this.x.vm_level(n) === 1; }
  playAtLevel(n) { this.x.vm_play_at_level(n); }
  setIce(t) { this.x.vm_set_ice(...t); }
  sweepPointOfKey(key) { return key.length === 1 ? this.x.vm_sweep_point_of_key(key.charCodeAt(0)) : -1; }
  get(name) { return this.x.vm_state(FIELD[name]); }
  speed() { return this.x.vm_speed(); }
  caption() { return this.string(this.x.vm_caption()); }

  // Everything the game needs drawn, as one plain object.
  state() {
    const s = {};
    for (let i = 0; i < FIELDS.length - 1; i++) s[FIELDS[i]] = this.x.vm_state(i);
    s.G1 = Array.from({ length: 10 }, (_, i) => s[`G1_${i}`]);
    s.pictures = Array.from({ length: 10 }, (_, i) => s[`picture_${i}`]);
    s.speed = this.speed();
    return s;
  }
  // The button the core gives the focus to after the last input: 0 none, 1 bGO, 2 bRETRY.
  focusRequested() { return this.x.vm_state(FIELD.focusRequested); }

  // The sounds, messages and score changes asked for since the last call, in order.
  effects() {
    const n = this.x.vm_effects();
    const list = [];
    for (let i = 0; i < n; i++) {
      const e = { kind: this.x.vm_effect(i, 0), value: this.x.vm_effect(i, 1), level: this.x.vm_effect(i, 2),
        score: this.x.vm_effect(i, 3) };
      if (e.kind === EFFECT.Message) {
        const [title, ...lines] = this.string(this.x.vm_effect_text(i)).split('\n');
        lines.pop();
        e.title = title;
        e.lines = lines;
      }
      list.push(e);
    }
    return list;
  }

  // The window's rectangles in twips, from game/layout.h.
  layout() {
    const rect = (e, i = 0) => ({ left: this.x.vm_layout(e, i, 0), top: this.x.vm_layout(e, i, 1),
      width: this.x.vm_layout(e, i, 2), height: this.x.vm_layout(e, i, 3) });
    const ten = (e) => Array.from({ length: 10 }, (_, i) => rect(e, i));
    return { bGO: rect(0), G0: rect(1), Stone: rect(2), Mato: rect(3), Ice: rect(4), ClickPoint: ten(5), G1: ten(6),
      client: rect(7), G0Max: this.x.vm_layout(8, 0, 0), G1Max: this.x.vm_layout(8, 0, 1) };
  }

  // The core's own trace of a script line (see game/input_script.h).
  runScript(line) {
    const bytes = this.encoder.encode(line);
    const at = this.x.vm_buffer(bytes.length + 1);
    new Uint8Array(this.x.memory.buffer, at, bytes.length + 1).set([...bytes, 0]);
    return this.string(this.x.vm_run_script(at));
  }

  // The lines of a level's box "HIGH SCORE TABLE", made by the core from the page's entries ([{ score, date, time }],
  // rank 1 first), so that the browser shows the table as the desktop does.
  tableLines(level, entries) {
    const bytes = this.encoder.encode(entries.map((e) => `${e.score} ${e.date} ${e.time}\n`).join(''));
    const at = this.x.vm_buffer(bytes.length + 1);
    new Uint8Array(this.x.memory.buffer, at, bytes.length + 1).set([...bytes, 0]);
    const [, ...lines] = this.string(this.x.vm_table_text(level, at)).split('\n');
    lines.pop();
    return lines;
  }

  // The replay (base64url) of the last throw whose run ended; '' when there is none.
  replay() { return this.string(this.x.vm_replay()); }

  // A replay decoded by the core, or null when it does not decode.
  loadReplay(text) {
    const bytes = this.encoder.encode(text);
    const at = this.x.vm_buffer(bytes.length + 1);
    new Uint8Array(this.x.memory.buffer, at, bytes.length + 1).set([...bytes, 0]);
    if (this.x.vm_replay_load(at) !== 1) return null;
    const f = (field, index = 0) => this.x.vm_replay_field(field, index);
    return {
      level: f(0), ice: Array.from({ length: 10 }, (_, i) => f(1, i)), goTick: f(2),
      events: Array.from({ length: f(3) }, (_, i) => ({ tick: f(4, i), point: f(5, i), release: f(6, i) === 1 })),
      score: f(7), stopLeft: f(8), foul: f(9) === 1,
    };
  }

  string(at) {
    const heap = new Uint8Array(this.x.memory.buffer);
    let end = at;
    while (heap[end]) end++;
    return this.decoder.decode(heap.subarray(at, end));
  }
}
