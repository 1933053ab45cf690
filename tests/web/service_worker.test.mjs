// The offline worker of the built site, run in node against a fake network and cache: it keeps the page and
// files of its own build only, refuses to install beside a page of another build, serves its own page when the
// network is gone, and lets go of other versions' pages and of files no build of its version names.
// usage: node --test service_worker.test.mjs  (VORMIKA_WEB_SITE names the built site folder)
import { test } from 'node:test';
import { strict as assert } from 'node:assert';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';

const site = process.env.VORMIKA_WEB_SITE;
const SCOPE = 'https://station.test/play/';

// A worker's world: its events, the caches, and a network that serves the site folder (or is down).
function world({ page } = {}) {
  const handlers = {};
  const stores = new Map();  // cache name -> Map(url -> Response)
  const net = { up: true, asked: [] };
  const cacheOf = (name) => {
    if (!stores.has(name)) stores.set(name, new Map());
    const m = stores.get(name);
    return {
      match: async (url) => m.get(String(url))?.clone(),
      put: async (url, response) => { m.set(String(url), response); },
      add: async (url) => { m.set(String(url), await fetchFake(url)); },
      keys: async () => [...m.keys()].map((url) => ({ url })),
      delete: async (r) => m.delete(r.url ?? String(r)),
    };
  };
  const fetchFake = async (input) => {
    const url = String(input.url ?? input);
    net.asked.push(url);
    if (!net.up) throw new TypeError('Failed to fetch');
    const name = url.slice(SCOPE.length) || 'index.html';
    if (name === 'index.html' && page !== undefined) return new Response(page);
    try {
      return new Response(readFileSync(join(site, name)));
    } catch {
      return new Response('', { status: 404 });
    }
  };
  const self = {
    registration: { scope: SCOPE },
    clients: { claim: async () => {} },
    skipWaiting: async () => {},
    addEventListener: (type, f) => { handlers[type] = f; },
  };
  const caches = {
    open: async (name) => cacheOf(name),
    keys: async () => [...stores.keys()],
    delete: async (name) => stores.delete(name),
    match: async (url, { cacheName }) => stores.get(cacheName)?.get(String(url))?.clone(),
  };
  vm.runInNewContext(readFileSync(join(site, 'sw.js'), 'utf8'),
    { self, caches, fetch: fetchFake, crypto: globalThis.crypto, Response, URL, Set, Promise, Error, Uint8Array });
  // Runs an event to the end of what it waits for; returns what it answered (a fetch) or threw.
  const fire = async (type, fields = {}) => {
    let waited = null, answered = null;
    handlers[type]({ ...fields, waitUntil: (p) => { waited = p; }, respondWith: (p) => { answered = p; } });
    if (waited) await waited;
    return answered;
  };
  const request = (name, mode = 'no-cors', method = 'GET') => ({ url: new URL(name, SCOPE).href, mode, method });
  return { fire, stores, net, request };
}

const worker = () => readFileSync(join(site, 'sw.js'), 'utf8');
const pageFiles = () => JSON.parse(/const PAGE_FILES = (\[.*\]);/.exec(worker())[1]);
const core = () => pageFiles().find((f) => f.endsWith('.wasm'));

test('worker: installs with its own build\'s page and every file that page needs', { skip: !site }, async () => {
  const w = world();
  await w.fire('install');
  const files = w.stores.get('vormika-files');
  for (const f of pageFiles()) assert.ok(files.has(SCOPE + f), f);
  const [pageCache] = [...w.stores.keys()].filter((n) => n.startsWith('vormika-page-'));
  assert.equal(await w.stores.get(pageCache).get(SCOPE).text(), readFileSync(join(site, 'index.html'), 'utf8'));
  // Every hashed file the site holds is one this worker knows, the core the page names among them.
  for (const f of readdirSync(site).filter((n) => /\.[0-9a-f]{12}\./.test(n)))
    assert.ok(worker().includes(`"${f}"`), `the worker names ${f}`);
  assert.ok(readFileSync(join(site, 'index.html'), 'utf8').includes(core()));
});

test('worker: a page of another build is not kept beside this build\'s core', { skip: !site }, async () => {
  const other = readFileSync(join(site, 'index.html'), 'utf8').replace(core(), 'vormika_core.000000000000.wasm');
  const w = world({ page: other });
  await assert.rejects(w.fire('install'), /another build/);
  assert.ok(![...w.stores.keys()].some((n) => n.startsWith('vormika-page-')), 'no page kept');
});

test('worker: offline, its own page and files; online, the page from the network', { skip: !site }, async () => {
  const w = world();
  await w.fire('install');
  await w.fire('activate');
  w.net.up = false;
  const page = await (await w.fire('fetch', { request: w.request('./', 'navigate') })).text();
  assert.equal(page, readFileSync(join(site, 'index.html'), 'utf8'));
  const wasm = await w.fire('fetch', { request: w.request(core()) });
  assert.equal((await wasm.arrayBuffer()).byteLength, readFileSync(join(site, core())).length);
  // What the worker does not know, and what is not a GET, goes to the network untouched.
  assert.equal(await w.fire('fetch', { request: w.request('../freesoft/cgi-bin97/vormika.cgi') }), null);
  assert.equal(await w.fire('fetch', { request: w.request('./', 'navigate', 'POST') }), null);
  assert.equal(await w.fire('fetch', { request: w.request('vormika_core.000000000000.wasm') }), null);
  // Back online the page is the network's (a new build is seen at once); a hashed file still the cache's.
  w.net.up = true;
  w.net.asked.length = 0;
  await w.fire('fetch', { request: w.request('./', 'navigate') });
  await w.fire('fetch', { request: w.request(core()) });
  assert.deepEqual(w.net.asked, [SCOPE]);
  // A sound is kept once it has been played.
  const sound = JSON.parse(/const LATER_FILES = (\[.*\]);/.exec(worker())[1])[0];
  await w.fire('fetch', { request: w.request(sound) });
  assert.ok(w.stores.get('vormika-files').has(SCOPE + sound));
});

test('worker: activating lets go of other versions\' pages and of files no build of this one names', { skip: !site }, async () => {
  const w = world();
  await w.fire('install');
  w.stores.set('vormika-page-0123456789ab', new Map([[SCOPE, new Response('old')]]));
  w.stores.get('vormika-files').set(`${SCOPE}vormika_core.0123456789ab.wasm`, new Response('old core'));
  await w.fire('activate');
  assert.deepEqual([...w.stores.keys()].filter((n) => n.startsWith('vormika-page-')).length, 1);
  assert.ok(!w.stores.has('vormika-page-0123456789ab'));
  assert.ok(!w.stores.get('vormika-files').has(`${SCOPE}vormika_core.0123456789ab.wasm`));
  assert.ok(w.stores.get('vormika-files').has(SCOPE + core()));
});
