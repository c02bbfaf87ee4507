import { readFileSync } from 'node:fs';
import { beforeEach, describe, expect, it } from 'vitest';

// Runs the service worker source against a small fake of its global scope.
const source = readFileSync(new URL('../service-worker/sw.js', import.meta.url), 'utf8').replace(
  "'__BUILD__'",
  '42',
);

interface FakeRequest {
  url: string;
  method: string;
  mode: string;
}
type Handler = (event: unknown) => void;

let handlers: Record<string, Handler>;
let stores: Map<string, Map<string, Response>>;
let online: boolean;
let fetched: string[];
let claimed: boolean;

const keyOf = (r: FakeRequest | string) => (typeof r === 'string' ? new URL(r, 'https://sorvalines.app').href : r.url);

function cacheNamed(name: string) {
  if (!stores.has(name)) stores.set(name, new Map());
  const store = stores.get(name)!;
  return {
    async match(r: FakeRequest | string) {
      return store.get(keyOf(r))?.clone();
    },
    async put(r: FakeRequest, response: Response) {
      if (response.status === 206) throw new TypeError('partial response');
      store.set(keyOf(r), response);
    },
  };
}

beforeEach(() => {
  handlers = {};
  stores = new Map();
  online = true;
  fetched = [];
  claimed = false;
  const self = {
    location: { origin: 'https://sorvalines.app' },
    addEventListener: (type: string, fn: Handler) => (handlers[type] = fn),
    skipWaiting: () => undefined,
    clients: { claim: async () => void (claimed = true) },
  };
  const caches = {
    open: async (name: string) => cacheNamed(name),
    keys: async () => [...stores.keys()],
    delete: async (name: string) => stores.delete(name),
  };
  const fetch = async (r: FakeRequest) => {
    fetched.push(r.url);
    if (!online) throw new TypeError('offline');
    return new Response(`net:${new URL(r.url).pathname}`, {
      status: r.url.endsWith('/gone') ? 404 : r.url.endsWith('.partial.js') ? 206 : 200,
    });
  };
  new Function('self', 'caches', 'fetch', source)(self, caches, fetch);
});

async function dispatch(path: string, init: Partial<FakeRequest> = {}) {
  const request = { url: new URL(path, 'https://sorvalines.app').href, method: 'GET', mode: 'cors', ...init };
  let answer: Promise<Response> | undefined;
  handlers.fetch!({ request, respondWith: (p: Promise<Response>) => (answer = p) });
  return answer === undefined ? undefined : (await answer).text();
}

const stored = () => [...(stores.get('sorvalines-42')?.keys() ?? [])].map((u) => new URL(u).pathname);

describe('service worker fetch rules', () => {
  it.each([
    ['a key in the address', '/nsec1qqqq', { mode: 'navigate' }],
    ['a key in capitals', '/NSEC1QQQQ', { mode: 'navigate' }],
    ['a key behind a prefix', '/nostr:nsec1qqqq', { mode: 'navigate' }],
    ['a percent-encoded key', '/%6Esec1qqqq', { mode: 'navigate' }],
    ['a twice-encoded key', '/%256E%2553ec1qqqq', { mode: 'navigate' }],
    ['a key with a stray percent', '/%zz/%4Esec1qqqq', { mode: 'navigate' }],
    ['a key in the query', '/?login=nsec1qqqq', { mode: 'navigate' }],
    ['a key in a script path', '/assets/nsec1.js', {}],
    ['another origin', 'https://relay.example/assets/x.js', {}],
    ['a POST', '/assets/index.js', { method: 'POST' }],
    ['the feed proxy', '/rss-proxy.php?url=x', {}],
    ['the title proxy', '/youtube-proxy.php', { mode: 'navigate' }],
    ['the api', '/api/thing.png', {}],
    ['anything else', '/data.bin', {}],
  ])('leaves %s to the network', async (_name, path, init) => {
    expect(await dispatch(path, init)).toBeUndefined();
    expect(stored()).toEqual([]);
  });

  it('navigations: network first, stored whatever the status, the cached "/" when offline', async () => {
    expect(await dispatch('/', { mode: 'navigate' })).toBe('net:/');
    expect(await dispatch('/gone', { mode: 'navigate' })).toBe('net:/gone');
    expect(stored()).toEqual(['/', '/gone']);
    online = false;
    expect(await dispatch('/gone', { mode: 'navigate' })).toBe('net:/gone');
    expect(await dispatch('/npub1xyz', { mode: 'navigate' })).toBe('net:/');
  });

  it('scripts and styles: network first, the cached copy when offline', async () => {
    expect(await dispatch('/assets/index.js')).toBe('net:/assets/index.js');
    online = false;
    expect(await dispatch('/assets/index.js')).toBe('net:/assets/index.js');
    await expect(dispatch('/assets/other.css')).rejects.toThrow('offline');
  });

  it('hands over a response the cache refuses', async () => {
    expect(await dispatch('/assets/a.partial.js')).toBe('net:/assets/a.partial.js');
    expect(stored()).toEqual([]);
  });

  it('images and other assets: cache first', async () => {
    await dispatch('/Sorvalines-favicon.png');
    await dispatch('/Sorvalines-favicon.png');
    await dispatch('/assets/font.bin');
    await dispatch('/assets/font.bin');
    expect(fetched).toEqual([
      'https://sorvalines.app/Sorvalines-favicon.png',
      'https://sorvalines.app/assets/font.bin',
    ]);
  });

  it('activation keeps only the cache of this build and takes control', async () => {
    stores.set('sorvalines-41', new Map());
    stores.set('sorvalines-42', new Map());
    stores.set('other', new Map());
    let done: Promise<unknown> | undefined;
    handlers.activate!({ waitUntil: (p: Promise<unknown>) => (done = p) });
    await done;
    expect([...stores.keys()]).toEqual(['sorvalines-42']);
    expect(claimed).toBe(true);
  });
});
