// The game core (vormika_core.wasm) behind a small JavaScript face: inputs in, numbers and effects out.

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
    this.decoder = new TextDecoder();
    this.encoder = new TextEncoder();
    // The state's fields as the core names them (web/core_api.cpp): "G1_3" is entry 3 of the array G1.
    this.fields = Array.from({ length: x.vm_field_count() }, (_, i) => {
      const [, name, index] = /^(\w+?)(?:_(\d+))?$/.exec(this.string(x.vm_field_name(i)));
      return { name, index: index === undefined ? -1 : Number(index) };
    });
    this.field = Object.fromEntries(this.fields.filter((f) => f.index < 0).map((f) => [f.name, this.fields.indexOf(f)]));
    this.uploadVersion = this.string(x.vm_upload_version());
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
  get(name) { return this.x.vm_state(this.field[name]); }
  speed() { return this.x.vm_speed(); }
  // The audible gauge's tone for a power, in hertz.
  gaugePitch(power) { return this.x.vm_gauge_pitch(power); }
  caption() { return this.string(this.x.vm_caption()); }

  // Everything the game needs drawn, as one plain object: every field the core reports, by its name.
  state() {
    const s = {};
    this.fields.forEach(({ name, index }, i) => {
      const v = this.x.vm_state(i);
      if (index < 0) s[name] = v;
      else (s[name] ??= [])[index] = v;
    });
    s.speed = this.speed();
    return s;
  }
  // The button the core gives the focus to after the last input: 0 none, 1 bGO, 2 bRETRY.
  focusRequested() { return this.x.vm_take_focus_request(); }

  // The sounds, messages and score changes asked for since the last call, in order.
  effects() {
    const n = this.x.vm_effects();
    const list = [];
    for (let i = 0; i < n; i++) {
      const e = { kind: this.x.vm_effect(i, 0), value: this.x.vm_effect(i, 1), level: this.x.vm_effect(i, 2),
        score: this.x.vm_effect(i, 3) };
      if (e.kind === EFFECT.Message) {
        // id: what the message is (game/messages.h); english: the core's English of each line; number: the score
        // or level it names.
        const [id, title, count, ...rest] = this.string(this.x.vm_effect_text(i)).split('\n');
        rest.pop();
        const lines = rest.slice(0, Number(count)), english = rest.slice(Number(count));
        Object.assign(e, { id, title, lines, english, number: this.x.vm_effect(i, 4) });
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
    const inset = rect(9), power = rect(10);
    return { bGO: rect(0), G0: rect(1), Stone: rect(2), Mato: rect(3), Ice: rect(4), ClickPoint: ten(5), G1: ten(6),
      client: rect(7), G0Max: this.x.vm_layout(8, 0, 0), G1Max: this.x.vm_layout(8, 0, 1),
      twipsPerPixel: this.x.vm_layout(8, 0, 2),
      gaugeInset: { left: inset.left, top: inset.top, right: inset.width, bottom: inset.height },
      power: { least: power.left, most: power.top, step: power.width, period: power.height } };
  }

  // The ids of every message the core can raise (game/messages.h).
  messageIds() {
    const ids = [];
    for (let n = 1; ; n++) {
      const id = this.string(this.x.vm_message_id_name(n));
      if (!id) return ids;
      ids.push(id);
    }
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

  // Loads a replay to play back and sets the game up for it; false when it does not decode.
  loadPlayback(text) {
    const bytes = this.encoder.encode(text);
    const at = this.x.vm_buffer(bytes.length + 1);
    new Uint8Array(this.x.memory.buffer, at, bytes.length + 1).set([...bytes, 0]);
    return this.x.vm_playback_load(at) === 1;
  }
  // One step of the playback (a tick of the running timer, with the replay's inputs due); false once it ended.
  playbackStep() { return this.x.vm_playback_step() === 1; }
  // The playback as the core has it: the core's result, and beside it what the replay claims.
  playback() {
    const f = (n) => this.x.vm_playback_field(n);
    return { level: f(0), finished: f(1) === 1, result: { score: f(2), stopLeft: f(3), foul: f(4) === 1 },
      claim: { score: f(5), stopLeft: f(6), foul: f(7) === 1 }, claimHolds: f(8) === 1 };
  }

  string(at) {
    const heap = new Uint8Array(this.x.memory.buffer);
    let end = at;
    while (heap[end]) end++;
    return this.decoder.decode(heap.subarray(at, end));
  }
}
