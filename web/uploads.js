// Form uploads made with no network: kept in the browser's storage, in the bytes the form would have sent, and
// sent when the station can be reached again. Each is sent once: it leaves the queue when the station answers.

const KEY = 'vormika.uploads';

let encoder = null;  // code point -> Shift_JIS bytes, made from the browser's own decoder on first use
// The index's pointers a Shift_JIS encoder skips (the NEC-selected IBM extensions, which it writes as the IBM
// ones instead), as browsers encode a form.
const SKIPPED = [8272, 8835];
function shiftJis() {
  if (encoder) return encoder;
  encoder = new Map();
  const decoder = new TextDecoder('shift_jis');
  for (let lead = 0x81; lead <= 0xfc; lead++) {
    if (lead > 0x9f && lead < 0xe0) continue;
    for (let trail = 0x40; trail <= 0xfc; trail++) {
      if (trail === 0x7f) continue;
      const pointer = (lead - (lead < 0xa0 ? 0x81 : 0xc1)) * 188 + trail - (trail < 0x7f ? 0x40 : 0x41);
      if (pointer >= SKIPPED[0] && pointer <= SKIPPED[1]) continue;
      const c = decoder.decode(new Uint8Array([lead, trail]));
      const cp = c.codePointAt(0);
      if (c.length === 1 && cp !== 0xfffd && !encoder.has(cp)) encoder.set(cp, [lead, trail]);
    }
  }
  for (let b = 0xa1; b <= 0xdf; b++) encoder.set(0xff61 + b - 0xa1, [b]);
  encoder.set(0xa5, [0x5c]);
  encoder.set(0x203e, [0x7e]);
  encoder.set(0x2212, [0x81, 0x7c]);
  return encoder;
}

// One value as a Shift_JIS form sends it: a character the code page lacks as a decimal character reference.
function bytesOf(text) {
  const out = [];
  for (const c of text) {
    const cp = c.codePointAt(0);
    if (cp < 0x80) out.push(cp);
    else {
      const b = shiftJis().get(cp);
      if (b) out.push(...b);
      else for (const ch of `&#${cp};`) out.push(ch.charCodeAt(0));
    }
  }
  return out;
}
const SAFE = /[*\-.0-9A-Z_a-z]/;
function percent(text) {
  return bytesOf(text).map((b) => {
    if (b === 0x20) return '+';
    const c = String.fromCharCode(b);
    return b < 0x80 && SAFE.test(c) ? c : `%${b.toString(16).toUpperCase().padStart(2, '0')}`;
  }).join('');
}

// The body of an application/x-www-form-urlencoded post of the pairs, in Shift_JIS, as the page's form makes it.
export function formBody(pairs) {
  return pairs.map(([name, value]) => `${percent(name)}=${percent(value)}`).join('&');
}

export class UploadQueue {
  constructor(storage) {
    this.storage = storage;
    this.sending = false;
  }

  // The uploads waiting, oldest first: { body, name, at }.
  waiting() {
    try {
      const list = JSON.parse(this.storage?.getItem(KEY) ?? '[]');
      return Array.isArray(list) ? list.filter((u) => u && typeof u.body === 'string') : [];
    } catch {
      return [];
    }
  }
  save(list) { try { this.storage?.setItem(KEY, JSON.stringify(list)); } catch { /* storage full or refused */ } }

  add(body, name, at = new Date()) { this.save([...this.waiting(), { body, name, at: at.toISOString() }]); }

  // Sends the waiting uploads in order to the address; stops at the first that finds no station. Returns the
  // answers' statuses of those sent.
  async send(address, fetcher = fetch) {
    if (this.sending) return [];
    this.sending = true;
    const sent = [];
    try {
      for (;;) {
        const [next] = this.waiting();
        if (!next) break;
        let response;
        try {
          response = await fetcher(address, { method: 'POST', body: next.body,
            headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
        } catch {
          break;  // no station: it waits
        }
        // Answered, taken or refused: sending it again would change nothing but its count.
        this.save(this.waiting().filter((u) => u.body !== next.body || u.at !== next.at));
        sent.push(response.status);
      }
    } finally {
      this.sending = false;
    }
    return sent;
  }
}
