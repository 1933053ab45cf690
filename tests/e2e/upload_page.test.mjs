// The upload page in a real headless Chromium: it renders its Japanese, shows the player's texts as written,
// and its form reaches a loopback station with every field as the page holds it.
//
// usage: node upload_page.test.mjs <write_upload_page tool>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';

import { kStationPath, StartStation } from './station.mjs';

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

// What the tool writes: the texts and the 41 hidden fields of its fixed scores.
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
const kTypedName = '山田太郎 & <ヴォルミカ>';

const tool = process.argv[2];
assert.ok(tool, 'usage: node upload_page.test.mjs <write_upload_page tool>');
const browserPath = process.env.CHROMIUM ?? FindOnPath(['chromium', 'chromium-browser']);
assert.ok(browserPath, 'chromium not found on PATH');

const station = await StartStation();
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'vormika-e2e-'));
let browser;
try {
  const pagePath = execFileSync(tool, [folder, station.host], { encoding: 'utf8' }).trim();
  assert.equal(pagePath, path.join(folder, 'vormikau.htm'));

  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');  // Chromium refuses root without it
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args });
  const page = await browser.newPage();
  await page.goto(pathToFileURL(pagePath).href);

  // The page names no character set: the browser must find Shift_JIS by itself to show the Japanese.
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

  // The player's texts stand in the fields exactly as typed, markup included.
  assert.equal(await page.inputValue('input[name="name1"]'), 'emanon');
  assert.equal(await page.inputValue('input[name="mail1"]'), kTexts.mail1);
  assert.equal(await page.inputValue('input[name="url1"]'), kTexts.url1);

  await page.fill('input[name="name1"]', kTypedName);
  const alerts = [];
  page.on('dialog', async (dialog) => {
    alerts.push(`${dialog.type()}: ${dialog.message()}`);
    await dialog.accept();
  });
  const posted = station.nextPost();
  await page.click('input[type="submit"]');
  const post = await posted;

  assert.deepEqual(alerts, ['alert: Thank you!']);
  assert.equal(post.method, 'POST');
  assert.equal(post.path, kStationPath);
  assert.match(post.contentType, /^application\/x-www-form-urlencoded/);
  assert.deepEqual(post.fields, [
    ['name1', kTypedName],
    ['mail1', kTexts.mail1],
    ['url1', kTexts.url1],
    ...kHidden,
  ]);
  assert.equal(station.posts.length, 1);
  console.log(`ok: page rendered as ${browserPath} saw it and the station received ${post.fields.length} fields`);
} finally {
  await browser?.close();
  await station.close();
  fs.rmSync(folder, { recursive: true, force: true });
}
