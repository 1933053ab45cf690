// The game's sounds through Web Audio: the wave effects on one channel, and the background music from its
// MIDI file, played by a small synthesiser of our own.

export class Sound {
  constructor(url) {
    this.url = url;            // name -> address of the file
    this.context = null;       // made on the first gesture: browsers start audio only then
    this.buffers = new Map();  // effect -> decoded buffer (or its promise)
    this.effect = null;        // the one channel's current source
    this.music = null;         // the music's gain node
    this.soundMode = 'WAVE';   // 'WAVE', 'BEEP', 'NO'
    this.musicMode = 'NO';     // 'MIDI', 'NO'
  }

  unlock() {
    if (!this.context) {
      const Context = globalThis.AudioContext ?? globalThis.webkitAudioContext;
      if (!Context) return;
      this.context = new Context();
    }
    if (this.context.state === 'suspended') this.context.resume().catch(() => {});
  }

  buffer(n) {
    if (!this.buffers.has(n)) {
      const p = fetch(this.url(`vormika${n}.wav`)).then((r) => r.arrayBuffer())
        .then((bytes) => this.context.decodeAudioData(bytes)).catch(() => null);
      this.buffers.set(n, p);
    }
    return this.buffers.get(n);
  }

  // Effect n (1..7); a new effect cuts the one playing off. No device or no file means silence.
  async play(n) {
    if (this.soundMode === 'NO' || !this.context) return;
    const ctx = this.context;
    this.effect?.stop();
    this.effect = null;
    if (this.soundMode === 'BEEP') {
      const osc = ctx.createOscillator(), gain = ctx.createGain();
      osc.frequency.value = 880;
      gain.gain.value = 0.2;
      osc.connect(gain).connect(ctx.destination);
      osc.start();
      osc.stop(ctx.currentTime + 0.12);
      this.effect = osc;
      return;
    }
    const token = {};
    this.pending = token;
    const buffer = await this.buffer(n);
    if (!buffer || this.pending !== token) return;  // a later effect came first
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    source.start();
    this.effect = source;
  }

  // Piece 1 from its beginning, when the music is on.
  async playMusic() {
    this.stopMusic();
    if (this.musicMode !== 'MIDI' || !this.context) return;
    if (!this.song) {
      this.song = fetch(this.url('vormika1.mid')).then((r) => r.arrayBuffer()).then((b) => parseMidi(new Uint8Array(b)))
        .catch(() => null);
    }
    const notes = await this.song;
    if (!notes || this.musicMode !== 'MIDI') return;
    const ctx = this.context, out = ctx.createGain();
    out.gain.value = 0.12;
    out.connect(ctx.destination);
    this.music = out;
    const t0 = ctx.currentTime + 0.05;
    for (const note of notes) {
      if (note.channel === 9) continue;  // no drum kit in this synthesiser
      const osc = ctx.createOscillator(), env = ctx.createGain();
      osc.type = 'triangle';
      osc.frequency.value = 440 * 2 ** ((note.key - 69) / 12);
      const start = t0 + note.start, end = t0 + Math.max(note.end, note.start + 0.05);
      env.gain.setValueAtTime(0, start);
      env.gain.linearRampToValueAtTime(note.velocity / 127, start + 0.01);
      env.gain.setTargetAtTime(0, end - 0.02, 0.03);
      osc.connect(env).connect(out);
      osc.start(start);
      osc.stop(end + 0.2);
    }
  }

  stopMusic() {
    if (this.music) {
      this.music.disconnect();
      this.music = null;
    }
  }

  // The audible gauge: a soft tone at the pitch the core gives the power while the gauge swings (hz), silent
  // otherwise (null). Apart from the effects' modes: the player turns it on for itself.
  gaugeTone(hz) {
    this.toneHz = hz;
    const ctx = this.context;
    if (!ctx) return;
    if (hz === null) {
      if (this.tone) {
        this.tone.gain.gain.setTargetAtTime(0, ctx.currentTime, 0.015);
        this.tone.osc.stop(ctx.currentTime + 0.1);
        this.tone = null;
      }
      return;
    }
    if (!this.tone) {
      const osc = ctx.createOscillator(), gain = ctx.createGain();
      osc.type = 'sine';
      gain.gain.value = 0;
      gain.gain.setTargetAtTime(0.08, ctx.currentTime, 0.015);
      osc.connect(gain).connect(ctx.destination);
      osc.start();
      this.tone = { osc, gain };
    }
    // A short glide, so that each step is heard as a step and not as a click.
    this.tone.osc.frequency.setTargetAtTime(hz, ctx.currentTime, 0.005);
  }

  // A short tick: the stone passing a sweeping point.
  tick() {
    this.ticks = (this.ticks ?? 0) + 1;
    const ctx = this.context;
    if (!ctx) return;
    const osc = ctx.createOscillator(), gain = ctx.createGain();
    osc.type = 'square';
    osc.frequency.value = 1800;
    gain.gain.setValueAtTime(0.1, ctx.currentTime);
    gain.gain.exponentialRampToValueAtTime(0.001, ctx.currentTime + 0.03);
    osc.connect(gain).connect(ctx.destination);
    osc.start();
    osc.stop(ctx.currentTime + 0.04);
  }
}

// The notes of a standard MIDI file (formats 0 and 1) with their times in seconds; tempo changes honoured.
export function parseMidi(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 14 || text(0) !== 'MThd') return null;
  const tracks = view.getUint16(10), division = view.getUint16(12);
  if (division & 0x8000) return null;  // SMPTE time is not used by our file
  const events = [];  // [tick, kind, ...]
  let at = 8 + view.getUint32(4);
  for (let t = 0; t < tracks && at + 8 <= bytes.length; t++) {
    if (text(at) !== 'MTrk') return null;
    const end = Math.min(bytes.length, at + 8 + view.getUint32(at + 4));
    let p = at + 8, tick = 0, status = 0;
    const varint = () => {
      let v = 0;
      for (let i = 0; i < 4 && p < end; i++) {
        const b = bytes[p++];
        v = (v << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
      }
      return v;
    };
    while (p < end) {
      tick += varint();
      let b = bytes[p];
      if (b & 0x80) { status = b; p++; } else if (!status) break;
      b = status;
      if (b === 0xff) {
        const type = bytes[p++], len = varint();
        if (type === 0x51 && len === 3) events.push([tick, 'tempo', (bytes[p] << 16) | (bytes[p + 1] << 8) | bytes[p + 2]]);
        p += len;
        status = 0;
      } else if (b === 0xf0 || b === 0xf7) {
        p += varint();
        status = 0;
      } else {
        const kind = b & 0xf0, channel = b & 0x0f;
        const d1 = bytes[p++], d2 = kind === 0xc0 || kind === 0xd0 ? 0 : bytes[p++];
        if (kind === 0x90 && d2 > 0) events.push([tick, 'on', channel, d1, d2]);
        else if (kind === 0x80 || kind === 0x90) events.push([tick, 'off', channel, d1]);
      }
    }
    at = end;
  }
  events.sort((a, b) => a[0] - b[0]);
  let tempo = 500000, lastTick = 0, seconds = 0;
  const open = new Map(), notes = [];
  for (const [tick, kind, a, b, c] of events) {
    seconds += ((tick - lastTick) * tempo) / (division * 1e6);
    lastTick = tick;
    if (kind === 'tempo') tempo = a;
    else if (kind === 'on') open.set(`${a}:${b}`, { channel: a, key: b, velocity: c, start: seconds });
    else {
      const note = open.get(`${a}:${b}`);
      if (note) {
        open.delete(`${a}:${b}`);
        notes.push({ ...note, end: seconds });
      }
    }
  }
  return notes;
}
