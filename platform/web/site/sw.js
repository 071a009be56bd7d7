// The page's service worker, so that the page opens without a network after
// its first visit (and, installed as an app, from the desktop): it keeps
// this build's files, which the build lists below, in a cache of its own.
// It answers only requests for those files and for the page itself; every
// other request of the site (at the root its scope is the whole site) goes
// to the network as if there were no worker. The page is fetched from the
// network first, revalidated, so that a new build is seen at once where
// there is a network; the files named by their content are taken from the
// cache first, since a name always means the same bytes. A new build brings
// a new list, which makes the browser install the worker anew; the old
// build's cache goes once the new one is active.
'use strict';
// Filled in by the build (platform/web/publish.py).
const BUILD = 'unpublished';
const FILES = [];

const SCOPE = new URL('./', self.location).href;
const CACHE_PREFIX = 'tarnvox ' + SCOPE + ' ';
const CACHE = CACHE_PREFIX + BUILD;
const OWN_FILES = new Set(FILES.map((name) => new URL(name, SCOPE).href));
const PAGE_URLS = new Set([SCOPE, new URL('index.html', SCOPE).href]);

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll([new Request(SCOPE, { cache: 'no-cache' }), ...OWN_FILES]))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(names.filter((name) => name.startsWith(CACHE_PREFIX) && name !== CACHE).map((name) => caches.delete(name))),
      ),
  );
});

// The page: the network's, revalidated, kept for the next time; the kept
// one without a network.
function page(request) {
  return fetch(request.url, { cache: 'no-cache', credentials: 'same-origin' }).then(
    (response) => {
      if (response.ok) {
        const kept = response.clone();
        caches.open(CACHE).then((cache) => cache.put(SCOPE, kept));
      }
      return response;
    },
    (error) =>
      caches.match(SCOPE, { cacheName: CACHE }).then((kept) => {
        if (kept) return kept;
        throw error;
      }),
  );
}

// A file named by its content: the kept one, else the network's, kept.
function ownFile(request) {
  return caches.match(request.url, { cacheName: CACHE }).then(
    (kept) =>
      kept ||
      fetch(request).then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(request.url, copy));
        }
        return response;
      }),
  );
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  const withoutQuery = url.origin + url.pathname;
  if (PAGE_URLS.has(withoutQuery) && request.mode === 'navigate') event.respondWith(page(request));
  else if (OWN_FILES.has(request.url)) event.respondWith(ownFile(request));
});
