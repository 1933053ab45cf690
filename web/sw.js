// The browser version's service worker: the game plays with no network once it has been visited. build-site.mjs
// puts the build's page and files in front of this (VERSION, PAGE_SHA256, PAGE_FILES, LATER_FILES): one version
// of the page and the files it names, never a page beside a core of another build. The page names every file
// by its content's hash, and the version is the page's own hash, so a new core is a new page and a new version.
//
// Files named by their content's hash never change under their name: taken from the cache first, and kept
// across versions in one cache. The page itself is asked of the network first (so that a new build is seen at
// once) and cached per version; offline, the page of this worker's own version is served, whose files are all
// here. Sounds and music are cached as they are first played, not fetched ahead.
const FILES_CACHE = 'vormika-files';
const PAGE_CACHE = `vormika-page-${VERSION}`;
const scope = new URL(self.registration.scope);
const pageUrl = new URL('./', scope).href;
const named = new Set([...PAGE_FILES, ...LATER_FILES].map((f) => new URL(f, scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const page = await fetch(pageUrl, { cache: 'no-cache' });
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', await page.clone().arrayBuffer()));
    // A page of another build (a newer one was put up meanwhile) is not kept with this version's files: the
    // install fails and the next visit tries again with that build's worker.
    const hex = [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
    if (!page.ok || hex !== PAGE_SHA256) throw new Error('the page is of another build');
    const files = await caches.open(FILES_CACHE);
    await Promise.all(PAGE_FILES.map(async (f) => {
      const url = new URL(f, scope).href;
      if (!(await files.match(url))) await files.add(url);
    }));
    await (await caches.open(PAGE_CACHE)).put(pageUrl, page);
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('vormika-page-') && name !== PAGE_CACHE) await caches.delete(name);
    // Files no build of this version names are let go.
    const files = await caches.open(FILES_CACHE);
    for (const request of await files.keys()) if (!named.has(request.url)) await files.delete(request);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  if (request.mode === 'navigate' || url.href === pageUrl || url.pathname === `${scope.pathname}index.html`) {
    event.respondWith((async () => {
      try {
        return await fetch(request);
      } catch {
        return (await caches.match(pageUrl, { cacheName: PAGE_CACHE })) ?? Response.error();
      }
    })());
    return;
  }
  if (!named.has(url.href)) return;
  event.respondWith((async () => {
    const files = await caches.open(FILES_CACHE);
    const hit = await files.match(url.href);
    if (hit) return hit;
    const response = await fetch(request);
    if (response.ok) await files.put(url.href, response.clone());
    return response;
  })());
});
