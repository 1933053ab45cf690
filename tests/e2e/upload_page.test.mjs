// The whole loop in a real headless Chromium: the game's page writer makes the upload page, the browser shows
// it and posts its form to the real vormika-station on a loopback port (SQLite in a temporary folder), and
// the station's standings, opened in the browser, show the player's Japanese name, scores and place.
//
// usage: node upload_page.test.mjs <write_upload_page tool> <vormika-station program>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { LaunchChromium, StartStation } from './harness.mjs';

const kStationPath = '/freesoft/cgi-bin97/vormika.cgi';

function FindOnPath(names) {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return null;
}

// application/x-www-form-urlencoded bytes to [name, value] pairs, in order, decoding text as charset.
// The page declares no character set, so the browser posts in the one it detected: Shift_JIS.
function DecodeForm(body, charset = 'shift_jis') {
  const decoder = new TextDecoder(charset, { fatal: true });
  const text = (s) => {
    const bytes = [];
    for (let i = 0; i < s.length; ++i) {
      if (s[i] === '+') bytes.push(0x20);
      else if (s[i] === '%' && /^[0-9A-Fa-f]{2}$/.test(s.slice(i + 1, i + 3))) {
        bytes.push(parseInt(s.slice(i + 1, i + 3), 16));
        i += 2;
      } else bytes.push(s.charCodeAt(i));
    }
    return decoder.decode(Uint8Array.from(bytes));
  };
  const ascii = body.toString('latin1');
  if (ascii === '') return [];
  return ascii.split('&').map((pair) => {
    const at = pair.indexOf('=');
    return at < 0 ? [text(pair), ''] : [text(pair.slice(0, at)), text(pair.slice(at + 1))];
  });
}

// What the tool writes in its default set: the texts and the 41 hidden fields of its fixed scores.
const kTexts = { mail1: 'taro<t@example.jp>', url1: 'http://example.jp/?a=1&b="2"\'' };
const kHidden = [
  ['version', '1.10'],
  ['score1', '1992'],
  ['score11', '1000'], ['date11', '2024-05-01'], ['time11', '01:02:03'],
  ['score12', '0987'], ['date12', '2024-05-02'], ['time12', '04:05:06'],
  ['score13', '0005'], ['date13', '2024-05-03'], ['time13', '07:08:09'],
  ['score2', '0640'],
  ['score21', '0640'], ['date21', '2024-06-10'], ['time21', '10:11:12'],
  ['score22', '0000'], ['date22', '0000-00-00'], ['time22', '00:00:00'],
  ['score23', '0000'], ['date23', '0000-00-00'], ['time23', '00:00:00'],
  ['score3', '0000'],
  ['score31', '0000'], ['date31', '0000-00-00'], ['time31', '00:00:00'],
  ['score32', '0000'], ['date32', '0000-00-00'], ['time32', '00:00:00'],
  ['score33', '0000'], ['date33', '0000-00-00'], ['time33', '00:00:00'],
  ['score4', '0033'],
  ['score41', '0000'], ['date41', '0000-00-00'], ['time41', '00:00:00'],
  ['score42', '0033'], ['date42', '2024-07-20'], ['time42', '13:14:15'],
  ['score43', '0000'], ['date43', '0000-00-00'], ['time43', '00:00:00'],
];
// U+1F94C, the curling stone, is outside code page 932: the browser sends it as "&#129356;".
const kName = '山田太郎 🥌';
const kMail = 'Taro@Example.jp';
const kUrl = 'http://example.jp/~taro/';
const kRival = '鈴木花子';

const [tool, stationProgram] = process.argv.slice(2);
assert.ok(tool && stationProgram, 'usage: node upload_page.test.mjs <write_upload_page tool> <vormika-station>');
const browserPath = process.env.CHROMIUM ?? FindOnPath(['chromium', 'chromium-browser']);
assert.ok(browserPath, 'chromium not found on PATH');

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-e2e-'));
let browser;
let station;
try {
  station = await StartStation(stationProgram, folder);
  browser = await LaunchChromium(browserPath);
  const page = await browser.newPage();
  const alerts = [];
  // What the browser complains of on the station's own pages (a refused style, a missing icon).
  const stationErrors = [];
  page.on('console', (message) => {
    // A refusal's own status (400, 403) is reported as an error of the page itself: that one is meant.
    if (message.type() !== 'error' || !page.url().includes(station.host) || message.location().url === page.url()) return;
    stationErrors.push(`${page.url()}: ${message.location().url}: ${message.text()}`);
  });
  page.on('dialog', async (dialog) => {
    alerts.push(`${dialog.type()}: ${dialog.message()}`);
    await dialog.accept();
  });
  const posts = [];
  page.on('request', (request) => {
    if (request.method() === 'POST') posts.push({ url: request.url(), headers: request.headers(), body: request.postDataBuffer() });
  });

  // Writes the page of a score set, opens it, fills the three texts and presses UPLOAD!; returns the answer.
  const upload = async (set, texts) => {
    const pagePath = execFileSync(tool, [path.join(folder, set), station.host, set], { encoding: 'utf8' }).trim();
    await page.goto(pathToFileURL(pagePath).href);
    for (const [name, value] of Object.entries(texts)) await page.fill(`input[name="${name}"]`, value);
    const [response] = await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
    return response;
  };
  const standingsRows = (level) => page.$$eval(`table[data-level="${level}"] tr`, (rows) => rows.slice(1).map(
    (r) => [...r.cells].map((c) => c.innerText.replace(/\s+/g, ' ').trim())));

  // The page as written: Shift_JIS detected though undeclared, the Japanese shown, the player's texts as typed.
  for (const set of ['edge', 'first', 'second']) fs.mkdirSync(path.join(folder, set));
  const edgePath = execFileSync(tool, [path.join(folder, 'edge'), station.host], { encoding: 'utf8' }).trim();
  assert.equal(edgePath, path.join(folder, 'edge', 'vormikau.htm'));
  await page.goto(pathToFileURL(edgePath).href);
  assert.equal(await page.evaluate(() => document.characterSet), 'Shift_JIS');
  assert.equal(await page.title(), 'Zelvar Sports Vormika High Score Upload');
  const text = await page.evaluate(() => document.body.innerText);
  for (const expected of ['Vormika - ヴォルミカ for Windows', 'ご案内', 'ハイスコアアップロード',
                          '「Vormika High Score Upload」へようこそ（＾＾）。', 'お名前(ハンドル名):']) {
    assert.ok(text.includes(expected), `page shows ${expected}`);
  }
  // Easy, Cold Day and the header row; Wild has no first place and no row.
  assert.deepEqual(await page.$$eval('table[border="2"] tr td:first-child', (cells) => cells.map((c) => c.innerText)),
                   ['1:Easy', '2:Cold Day']);
  assert.equal(await page.inputValue('input[name="name1"]'), 'emanon');
  assert.equal(await page.inputValue('input[name="mail1"]'), kTexts.mail1);
  assert.equal(await page.inputValue('input[name="url1"]'), kTexts.url1);

  // Posted as it stands: the browser's form body carries every field as the page holds it, and the station
  // refuses it (a Wild score without a first place, and markup in the mail), storing nothing.
  const [refusedEdge] = await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
  assert.deepEqual(alerts, ['alert: Thank you!']);
  assert.equal(posts.length, 1);
  assert.equal(posts[0].url, `http://${station.host}${kStationPath}`);
  assert.match(posts[0].headers['content-type'], /^application\/x-www-form-urlencoded/);
  assert.deepEqual(DecodeForm(posts[0].body), [['name1', 'emanon'], ['mail1', kTexts.mail1], ['url1', kTexts.url1], ...kHidden]);
  assert.equal(refusedEdge.status(), 400);
  const refusal = await page.evaluate(() => document.body.innerText);
  assert.ok(refusal.indexOf('アップロードできませんでした') < refusal.indexOf('Upload refused'), refusal);

  // A first upload: stored, answered with the place at each level.
  const first = await upload('first', { name1: kName, mail1: kMail, url1: kUrl });
  assert.equal(first.status(), 200, await page.content());
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  assert.ok((await page.evaluate(() => document.body.innerText)).includes(kName));
  assert.ok(DecodeForm(posts.at(-1).body).some(([n, v]) => n === 'name1' && v === '山田太郎 &#129356;'));
  // A rival with better scores takes first place.
  assert.equal((await upload('second', { name1: kRival, mail1: '', url1: '' })).status(), 200);

  // The standings, reached from the answer's link: the name, the scores with their dates, the total, the place.
  await page.click('text=ランキングを見る');
  assert.equal(await page.title(), 'Vormika High Score Station');
  // The stylesheet is let in by the page's policy (the body has its colour), and the icon is there.
  await page.waitForLoadState('load');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(18, 52, 86)');
  const icon = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="icon"]');
    return link ? (await fetch(link.href)).status : 0;
  });
  assert.equal(icon, 200);
  assert.deepEqual(await standingsRows(1), [
    ['1', kRival, '1000 (2024-08-01 08:00:01)', '1000 (2024-08-02 08:00:02)', '0990 (2024-08-03 08:00:03)', '2990'],
    ['2', kName, '1000 (2024-05-01 01:02:03)', '0987 (2024-05-02 04:05:06)', '0005 (2024-05-03 07:08:09)', '1992'],
  ]);
  assert.equal(await page.getAttribute(`table[data-level="1"] a:text("${kName}")`, 'href'), kUrl);
  assert.deepEqual((await standingsRows(2)).map((r) => [r[0], r[1], r[5]]), [['1', kRival, '1800'], ['2', kName, '0640']]);

  // The same name again, with the same mail in other letter case: the whole entry is replaced.
  assert.equal((await upload('second', { name1: kName, mail1: kMail.toLowerCase(), url1: kUrl })).status(), 200);
  await page.click('text=ランキングを見る');
  const easy = await standingsRows(1);
  assert.deepEqual(easy.map((r) => [r[0], r[1], r[5]]), [['1', kRival, '2990'], ['2', kName, '2990']]);
  assert.deepEqual((await standingsRows(3)).map((r) => [r[0], r[1], r[5]]), [['1', kRival, '0300'], ['2', kName, '0300']]);

  // Another mail under that name is refused, and says why; the entry stays.
  const stranger = await upload('first', { name1: kName, mail1: 'other@example.jp', url1: '' });
  assert.equal(stranger.status(), 403);
  const strangerText = await page.evaluate(() => document.body.innerText);
  assert.ok(strangerText.includes('別のメールアドレス') && strangerText.includes('another mail address'), strangerText);
  assert.ok(strangerText.indexOf('別のメールアドレス') < strangerText.indexOf('another mail address'));
  await page.click('text=ランキングを見る');
  assert.deepEqual(await standingsRows(1), easy);

  // The search by name shows the player's place.
  await page.fill('input[name="name"]', kName);
  await Promise.all([page.waitForNavigation(), page.click('input[type="submit"]')]);
  assert.deepEqual((await page.$$eval('tr.you td.place', (cells) => cells.map((c) => c.innerText))), ['2', '2', '2']);
  assert.ok(!(await page.content()).toLowerCase().includes(kMail.toLowerCase()), 'the mail is never shown');
  assert.deepEqual(stationErrors, []);
  console.log(`ok: ${posts.length} uploads through ${browserPath} to the station at ${station.host}`);
} finally {
  await browser?.close();
  if (station) {
    station.child.kill('SIGTERM');
    assert.equal(await station.exited, 0, 'the station stops cleanly on SIGTERM');
  }
  fs.rmSync(folder, { recursive: true, force: true });
}
