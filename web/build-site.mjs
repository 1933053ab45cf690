// Assembles the browser version's files: every file but the page named by its content's hash (so that it can be
// cached for good), the modules' imports rewritten to those names, and a C++ table of them all for the station.
// Usage: node build-site.mjs <web sources> <asset folder> <vormika_core.wasm> <output folder> <C++ table file>
//        <icon folder (hicolor)>
// VORMIKA_BUILD_LABEL, when set, is written into the page and the core, so that two builds of the same sources are
// two builds to a browser (a new page, a new core, a new worker), as a release after a change would be.
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const [src, assets, wasm, out, table, icons] = process.argv.slice(2);
const PICTURES = ['arrow.png', 'broom0.png', 'broom1.png', 'mato.png', 'icon.png',
  'stonebmp0.png', 'stonebmp1.png', 'stonebmp2.png', 'stonebmp3.png'];
const SOUNDS = [1, 2, 3, 4, 5, 6, 7].map((n) => `vormika${n}.wav`).concat(['vormika1.mid']);

const files = new Map();  // output name -> bytes
const hashed = new Map();  // source name -> output name
function add(name, bytes) {
  const h = createHash('sha256').update(bytes).digest('hex').slice(0, 12);
  const dot = name.lastIndexOf('.');
  const outName = `${name.slice(0, dot)}.${h}${name.slice(dot)}`;
  files.set(outName, bytes);
  hashed.set(name, outName);
  return outName;
}

for (const name of [...PICTURES, ...SOUNDS]) add(name, readFileSync(join(assets, name)));
const label = process.env.VORMIKA_BUILD_LABEL ?? '';
// The label goes into a custom section at the core's end, which the engine skips.
const leb = (n) => { const out = []; do { out.push((n & 0x7f) | (n > 0x7f ? 0x80 : 0)); n >>>= 7; } while (n); return out; };
const section = (name, payload) => {
  const body = Buffer.concat([Buffer.from(leb(Buffer.byteLength(name))), Buffer.from(name), payload]);
  return Buffer.concat([Buffer.from([0, ...leb(body.length)]), body]);
};
add('vormika_core.wasm', label ? Buffer.concat([readFileSync(wasm), section('vormika-build', Buffer.from(label))])
  : readFileSync(wasm));
add('style.css', readFileSync(join(src, 'style.css')));
// The installed game's icons: the desktop's, drawn for these sizes.
const ICON_SIZES = [128, 256];
for (const n of ICON_SIZES)
  add(`icon-${n}.png`, readFileSync(join(icons, `${n}x${n}`, 'apps', 'io.github.vormika.Vormika.png')));
add('manifest.webmanifest', Buffer.from(JSON.stringify({
  name: 'VORMIKA', short_name: 'VORMIKA', description: 'A curling target game: sweep the ice to stop the stone on the target.',
  start_url: './', scope: './', display: 'standalone', background_color: '#f0f0f0', theme_color: '#2a4d8f',
  icons: ICON_SIZES.map((n) => ({ src: hashed.get(`icon-${n}.png`), sizes: `${n}x${n}`, type: 'image/png' })),
}, null, 1)));
const manifest = Object.fromEntries([...hashed]);
const manifestSource = `// The browser version's files by their names in the sources (made by build-site.mjs).
const files = ${JSON.stringify(manifest, null, 1)};
export function asset(name) { return new URL(files[name] ?? name, import.meta.url).href; }
`;

// The modules, joined into one in the order of their imports: the page asks for one script, not a module graph
// found import by import. Each module but the page's own keeps its names to itself; its exports are what its
// importers take from it.
const IMPORT = /^import \{([^}]*)\} from '\.\/([\w-]+)\.js';$/gm;
const modules = new Map(readdirSync(src).filter((f) => f.endsWith('.js') && f !== 'sw.js')
  .map((f) => [f.slice(0, -3), readFileSync(join(src, f), 'utf8')]));
modules.set('manifest', manifestSource);
const bundled = [];
const parts = [];
const use = (text) => text.replace(IMPORT, (_, names, from) => `const {${names}} = module_${from};`);
while (bundled.length < modules.size - 1) {
  const next = [...modules].find(([name, text]) => name !== 'main' && !bundled.includes(name) &&
    [...text.matchAll(IMPORT)].every((m) => bundled.includes(m[2])));
  if (!next) throw new Error('the modules import each other in a ring, or import what is missing');
  const [name, text] = next;
  const exported = [...text.matchAll(/^export (?:async )?(?:function|class|const|let) (\w+)/gm)].map((m) => m[1]);
  parts.push(`// ---- ${name}.js\nconst module_${name} = (() => {\n${use(text).replace(/^export /gm, '')}\n` +
    `return { ${exported.join(', ')} };\n})();\n`);
  bundled.push(name);
}
parts.push(`// ---- main.js\n${use(modules.get('main'))}`);
add('main.js', Buffer.from(parts.join('\n')));

let page = readFileSync(join(src, 'index.html'), 'utf8');
page = page.replace(/(href|src)="([\w-]+\.(?:css|js|png))"/g, (all, attr, name) => {
  if (!hashed.has(name)) throw new Error(`index.html names ${name}, which is not built`);
  return `${attr}="${hashed.get(name)}"`;
});
// Everything the first paint needs is asked for at once, not module by module as the imports are found, and
// after the style sheet and the script, which take the first two of a browser's six connections to a host: the
// core and the first paint's pictures take the other four, and nothing else is asked for until the sheet is drawn.
const { FIRST_PICTURES } = await import(pathToFileURL(join(src, 'sheet.js')).href);
const preloads = [
  `<link rel="preload" href="${hashed.get('vormika_core.wasm')}" as="fetch" type="application/wasm" crossorigin>`,
  ...FIRST_PICTURES.map((n) => `<link rel="preload" href="${hashed.get(n)}" as="image">`),
  `<link rel="icon" href="${hashed.get('icon.png')}">`,
];
if (label) preloads.push(`<meta name="vormika-build" content="${label.replace(/[&"<>]/g, (c) => `&#${c.charCodeAt(0)};`)}">`);
if (!page.includes('</head>')) throw new Error('index.html has no </head>');
page = page.replace('</head>', `${preloads.join('\n')}\n</head>`);
files.set('index.html', Buffer.from(page));

// The service worker, under a name of its own that never changes (a browser looks for updates of it there), with
// this build's files: those a visit fetches by itself are taken ahead; the sounds and the music once played.
const pageFiles = [...hashed.keys()].filter((n) => !SOUNDS.includes(n)).map((n) => hashed.get(n));
const laterFiles = SOUNDS.map((n) => hashed.get(n));
const pageHash = createHash('sha256').update(page).digest('hex');
files.set('sw.js', Buffer.from(`const VERSION = '${pageHash.slice(0, 12)}';\nconst PAGE_SHA256 = '${pageHash}';\n` +
  `const PAGE_FILES = ${JSON.stringify(pageFiles)};\nconst LATER_FILES = ${JSON.stringify(laterFiles)};\n` +
  readFileSync(join(src, 'sw.js'), 'utf8')));

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
for (const [name, bytes] of files) writeFileSync(join(out, name), bytes);

// The station's table: name, type, whether it may be kept for good, the bytes, and a gzip copy where that
// saves at least a tenth.
const TYPES = { '.webmanifest': 'application/manifest+json', '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.png': 'image/png', '.wav': 'audio/wav', '.mid': 'audio/midi', '.wasm': 'application/wasm' };
const bytesLiteral = (b) => {
  let s = '';
  for (let i = 0; i < b.length; i++) s += (i % 40 === 0 ? '\n' : '') + b[i] + ',';
  return s;
};
let cpp = '// The browser version\'s files, made by web/build-site.mjs.\n';
const entries = [];
[...files.keys()].sort().forEach((name, i) => {
  const bytes = files.get(name);
  const gz = gzipSync(bytes, { level: 9 });
  const zipped = gz.length * 10 <= bytes.length * 9;
  cpp += `static const unsigned char kFile${i}[] = {${bytesLiteral(bytes)}0};\n`;
  if (zipped) cpp += `static const unsigned char kZip${i}[] = {${bytesLiteral(gz)}0};\n`;
  const type = TYPES[name.slice(name.lastIndexOf('.'))];
  if (!type) throw new Error(`no type for ${name}`);
  entries.push(`{"${name}", "${type}", ${!['index.html', 'sw.js'].includes(name)}, kFile${i}, ${bytes.length}, ` +
    `${zipped ? `kZip${i}` : 'nullptr'}, ${zipped ? gz.length : 0}}`);
});
cpp += `static const PlayFileEntry kPlayFiles[] = {\n  ${entries.join(',\n  ')}\n};\n`;
writeFileSync(table, cpp);
console.log(`${basename(out)}: ${files.size} files`);
