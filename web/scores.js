// The three best scores of each level with their date and time, kept in the browser's storage; the core ranks
// them and writes their table.

const KEY = 'vormika.highscores';
const EMPTY = { score: 0, date: '0000-00-00', time: '00:00:00' };

// A replay as the core writes it: base64url, at most what the station's decoder takes.
const REPLAY = /^[A-Za-z0-9_-]{1,8044}$/;
// A run the station dealt: base64url of a fixed size.
const RUN = /^[A-Za-z0-9_-]{1,200}$/;

// What the storage holds is taken only as well-formed entries; anything else is an empty one.
function entryOf(e) {
  if (!e || typeof e !== 'object') return { ...EMPTY };
  const ok = Number.isInteger(e.score) && e.score >= 0 && e.score <= 1000 &&
    typeof e.date === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(e.date) &&
    typeof e.time === 'string' && /^\d{2}:\d{2}:\d{2}$/.test(e.time);
  if (!ok) return { ...EMPTY };
  const entry = { score: e.score, date: e.date, time: e.time };
  if (e.score > 0 && typeof e.replay === 'string' && REPLAY.test(e.replay)) entry.replay = e.replay;
  if (entry.replay && typeof e.run === 'string' && RUN.test(e.run)) entry.run = e.run;
  return entry;
}

const two = (n) => String(n).padStart(2, '0');
export function localStamp(d) {
  return { date: `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`,
    time: `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}` };
}

export class ScoreBook {
  // version: what the upload form names as its version (the core's).
  constructor(storage, version) {
    this.storage = storage;
    this.version = version;
    let saved = null;
    try { saved = JSON.parse(storage?.getItem(KEY) ?? 'null'); } catch { saved = null; }
    this.table = Array.from({ length: 4 }, (_, l) =>
      Array.from({ length: 3 }, (_, r) => entryOf(Array.isArray(saved?.[l]) ? saved[l][r] : null)));
  }

  // [level - 1][rank - 1] scores, for the core's start-up.
  scores() { return this.table.map((level) => level.map((e) => e.score)); }

  // The core has ranked the score; the entry takes that rank, the ones below move down, the last drops out.
  // replay: the throw's replay from the core, and run: the station's run it was played on, kept with its entry
  // for a verified upload.
  insert(level, rank, score, when = new Date(), replay = '', run = '') {
    if (rank < 1 || rank > 3) return;
    const entries = this.table[level - 1];
    entries.splice(rank - 1, 0, entryOf({ score, ...localStamp(when), replay, run }));
    entries.length = 3;
    try { this.storage?.setItem(KEY, JSON.stringify(this.table)); } catch { /* storage full or refused */ }
  }

  // The body of a verified upload (POST /api/v1/runs), or null while an entry with a score has no replay
  // (kept before replays were recorded) or no run (played without the station).
  runsBody(name, mail, url) {
    if (this.table.some((level) => level.some((e) => e.score > 0 && (!e.replay || !e.run)))) return null;
    return JSON.stringify({ name, mail, url, version: this.version, levels: this.table });
  }

  // The fields of the upload form: the same names and four-digit values as the desktop's upload page.
  uploadFields() {
    const four = (n) => String(n).padStart(4, '0');
    const fields = [['version', this.version]];
    for (let l = 1; l <= 4; l++) {
      const entries = this.table[l - 1];
      fields.push([`score${l}`, four(entries.reduce((sum, e) => sum + e.score, 0))]);
      entries.forEach((e, r) => {
        fields.push([`score${l}${r + 1}`, four(e.score)], [`date${l}${r + 1}`, e.date], [`time${l}${r + 1}`, e.time]);
      });
    }
    return fields;
  }
}
