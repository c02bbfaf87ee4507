// Service worker of the web site. Its cache is named after the build (the
// same number as in /version.json), so every build ships a new worker.
const BUILD = '__BUILD__';
const CACHE = 'sorvalines-' + BUILD;

const STATIC_FILE = /\.(woff|woff2|ttf|png|jpg|jpeg|gif|svg|ico|webp)$/;

// True when the address carries a secret key ("nsec1…"), in any case and
// however often percent-encoded ("/NSEC1…", "/nostr:nsec1…", "/%6Esec1…").
function holdsSecretKey(url) {
  let text = url.pathname + url.search;
  for (let i = 0; i < 4; i++) {
    if (text.toLowerCase().includes('nsec1')) return true;
    let decoded;
    try {
      decoded = decodeURIComponent(text);
    } catch {
      // a stray "%": decode what can be decoded
      decoded = text.replace(/%[0-9a-f]{2}/gi, (m) => String.fromCharCode(parseInt(m.slice(1), 16)));
    }
    if (decoded === text) return false;
    text = decoded;
  }
  return true;
}

self.addEventListener('install', () => {
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      const names = await caches.keys();
      await Promise.all(names.filter((name) => name !== CACHE).map((name) => caches.delete(name)));
      await self.clients.claim();
    })(),
  );
});

// A response the cache refuses (a partial one, say) is still handed to the page.
async function store(cache, request, response) {
  try {
    await cache.put(request, response.clone());
  } catch {
    // not cacheable
  }
}

async function networkFirst(request, fallbackToRoot) {
  const cache = await caches.open(CACHE);
  try {
    const response = await fetch(request);
    await store(cache, request, response);
    return response;
  } catch (err) {
    const cached = await cache.match(request);
    if (cached) return cached;
    if (fallbackToRoot) {
      const root = await cache.match('/');
      if (root) return root;
    }
    throw err;
  }
}

async function cacheFirst(request) {
  const cache = await caches.open(CACHE);
  const cached = await cache.match(request);
  if (cached) return cached;
  const response = await fetch(request);
  await store(cache, request, response);
  return response;
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || request.method !== 'GET') return;
  const path = url.pathname;
  // A secret key in the address must never land in the cache.
  if (holdsSecretKey(url)) return;
  if (path.includes('rss-proxy') || path.includes('youtube-proxy') || path.startsWith('/api')) return;
  if (request.mode === 'navigate') {
    event.respondWith(networkFirst(request, true));
  } else if (path.endsWith('.js') || path.endsWith('.css')) {
    event.respondWith(networkFirst(request, false));
  } else if (STATIC_FILE.test(path) || path.startsWith('/assets/')) {
    event.respondWith(cacheFirst(request));
  }
});
