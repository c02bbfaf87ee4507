// The NIP-05 check of a profile: which addresses are asked at all, and what
// the domain's answer means for the key.
import { describe, expect, it } from 'vitest';
import { checkNip05, nip05Address } from '../../src/profile/nip05';

const me = 'ab'.repeat(32);
const other = 'cd'.repeat(32);

describe('nip05Address', () => {
  it.each([
    ['Bob@Example.COM', { name: 'bob', domain: 'example.com' }],
    ['_@example.com', { name: '_', domain: 'example.com' }],
    ['example.com', { name: '_', domain: 'example.com' }],
    ['bob@localhost', null],
    ['bob@printer.local', null],
    ['bob@192.168.1.10', null],
    ['bob@example.com:8443', null],
    ['bob smith@example.com', null],
    ['bob@', null],
    [42, null],
  ])('%j → %j', (text, expected) => expect(nip05Address(text)).toEqual(expected));
});

describe('checkNip05', () => {
  const answering = (body: unknown, status = 200) => {
    const asked: Array<{ url: string; redirect: RequestRedirect | undefined }> = [];
    const fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
      asked.push({ url: String(input), redirect: init?.redirect });
      return new Response(JSON.stringify(body), { status });
    }) as typeof globalThis.fetch;
    return { fetch, asked, unprotected: async () => false };
  };

  it.each([
    ['the domain names the key', { names: { bob: me } }, 200, 'verified'],
    ['the domain names the key in capitals', { names: { bob: me.toUpperCase() } }, 200, 'verified'],
    ['the domain names another key', { names: { bob: other } }, 200, 'mismatch'],
    ['the name is missing', { names: { alice: me } }, 200, 'mismatch'],
    ['the domain answers with an error', {}, 404, 'unchecked'],
  ])('%s → %s', async (_name, body, status, expected) => {
    const deps = answering(body, status);
    expect(await checkNip05('Bob@example.com', me, deps)).toBe(expected);
    expect(deps.asked).toEqual([{ url: 'https://example.com/.well-known/nostr.json?name=bob', redirect: 'error' }]);
  });

  it('asks nothing for a private host or while the proxy rule refuses traffic', async () => {
    const local = answering({ names: { bob: me } });
    expect(await checkNip05('bob@nas.local', me, local)).toBe('unchecked');
    const refused = { ...answering({ names: { bob: me } }), unprotected: async () => true };
    expect(await checkNip05('bob@example.com', me, refused)).toBe('unchecked');
    expect([...local.asked, ...refused.asked]).toEqual([]);
  });

  it('a redirect fails the check', async () => {
    const fetch = (async () => {
      throw new TypeError('redirect mode is set to error');
    }) as typeof globalThis.fetch;
    expect(await checkNip05('bob@example.com', me, { fetch, unprotected: async () => false })).toBe('unchecked');
  });
});
