// Uploads against the Blossom stub: authorisation and hash checked by the
// server, the failover order, mirrors with fallbacks, a slow server's time
// limit and the server list rules.
import { NSecSigner } from '@nostrify/nostrify';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import { createHash } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchToBlossomStub, startBlossomStub, type BlossomStub } from '../rig';
import { serversOfList, uploadMedia, uploadServers, mediaOfTags } from '../../src/compose/blossom';
import { BUILT_IN_MEDIA_SERVERS } from '../../src/cards';

const sk = generateSecretKey();
const signer = new NSecSigner(sk);
let stub: BlossomStub;

/** Reaches the stub for any https host, naming the host in a header. */
const stubFetch: typeof fetch = (input, init) => fetchToBlossomStub(stub, fetch)(input, init);

const file = (text: string) => new File([text], 'pic.png', { type: 'image/png' });
const sha = (text: string) => createHash('sha256').update(text).digest('hex');
const servers = ['https://a.test/', 'https://b.test/', 'https://c.test/', 'https://d.test/'];

beforeAll(async () => {
  stub = await startBlossomStub();
});
afterAll(() => stub.close());
beforeEach(() => {
  stub.failing.clear();
  stub.slow.clear();
  stub.uploads.length = 0;
  stub.refusals.length = 0;
  stub.blobs.clear();
});

describe('uploadMedia', () => {
  it('uploads with a signed authorisation, mirrors to the next two servers and names them as fallbacks', async () => {
    const tags = await uploadMedia(file('one'), { signer, servers, fetch: stubFetch });
    const h = sha('one');
    const media = mediaOfTags(tags);
    expect(media.url).toBe(`https://a.test:${stub.port}/${h}.png`);
    expect(media.sha256).toBe(h);
    expect(media.mime).toBe('image/png');
    expect(media.fallbacks).toEqual([`https://b.test/${h}.png`, `https://c.test/${h}.png`]);
    expect(stub.uploads.map((u) => u.host).sort()).toEqual(['a.test', 'b.test', 'c.test']);
    expect(stub.uploads.every((u) => u.pubkey === getPublicKey(sk) && u.sha256 === h)).toBe(true);
    expect(stub.refusals).toEqual([]);
    const got = await stubFetch(`https://b.test/${h}.png`, { method: 'HEAD' });
    expect(got.status).toBe(200);
  });

  it('fails over past a failing server and mirrors to the first two others, the failed one included', async () => {
    stub.failing.add('a.test');
    const tags = await uploadMedia(file('two'), { signer, servers, fetch: stubFetch });
    const h = sha('two');
    expect(mediaOfTags(tags).url).toContain('b.test');
    // a.test still fails as a mirror, so only c.test is a fallback.
    expect(mediaOfTags(tags).fallbacks).toEqual([`https://c.test/${h}.png`]);
  });

  it('a slow server runs into the time limit and the next one takes the file; slow mirrors are not waited for', async () => {
    stub.slow.set('a.test', 6_000);
    stub.slow.set('c.test', 6_000);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const tags = await uploadMedia(file('three'), { signer, servers, fetch: stubFetch, timeoutMs: 1_500, mirrorWaitMs: 300 });
    expect(mediaOfTags(tags).url).toContain('b.test');
    expect(warn.mock.calls.map((c) => String(c[1] ?? c[0]))).toContain('Upload to https://a.test/ timed out after 1500ms');
    expect(mediaOfTags(tags).fallbacks).toEqual([]);
    expect(warn).toHaveBeenCalledWith('[blossom] blob landed on only 1 server; redundancy not guaranteed');
    warn.mockRestore();
  });

  it('reports the last error when every server fails, and refuses without a signer', async () => {
    for (const s of servers) stub.failing.add(new URL(s).hostname);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(uploadMedia(file('x'), { signer, servers, fetch: stubFetch })).rejects.toThrow(/Blossom request failed \(500\)/);
    await expect(uploadMedia(file('x'), { signer, servers: [], fetch: stubFetch })).rejects.toThrow('All upload servers failed');
    await expect(uploadMedia(file('x'), { signer: null, servers, fetch: stubFetch })).rejects.toThrow('Must be logged in to upload files');
    vi.restoreAllMocks();
  });

  it('the stub refuses a wrong hash, a wrong verb and an expired authorisation', async () => {
    const { checkUploadAuth } = await import('../rig');
    const { finalizeEvent } = await import('nostr-tools');
    const auth = (tags: string[][]) =>
      `Nostr ${Buffer.from(JSON.stringify(finalizeEvent({ kind: 24242, content: '', tags, created_at: 1 }, sk))).toString('base64')}`;
    const later = String(Math.floor(Date.now() / 1000) + 60);
    expect(checkUploadAuth(auth([['t', 'upload'], ['x', 'aa'], ['expiration', later]]), 'bb', Date.now() / 1000)).toEqual({ reason: 'hash mismatch' });
    expect(checkUploadAuth(auth([['t', 'get'], ['x', 'bb'], ['expiration', later]]), 'bb', Date.now() / 1000)).toEqual({ reason: 'wrong verb' });
    expect(checkUploadAuth(auth([['t', 'upload'], ['x', 'bb'], ['expiration', '10']]), 'bb', Date.now() / 1000)).toEqual({ reason: 'expired' });
  });
});

describe('server list', () => {
  it('keeps https servers with a trailing slash, drops blocked and plain ones, fills to three from the defaults', () => {
    const list = serversOfList([
      ['server', 'https://mine.example'],
      ['server', 'http://plain.example'],
      ['server', 'https://127.0.0.1'],
      ['server', 'https://mine.example/'],
      ['r', 'https://x.example'],
    ]);
    expect(list).toEqual(['https://mine.example/']);
    expect(uploadServers(list)).toEqual(['https://mine.example/', BUILT_IN_MEDIA_SERVERS[0], BUILT_IN_MEDIA_SERVERS[1]]);
    const four = ['https://1.example/', 'https://2.example/', 'https://3.example/', 'https://4.example/'];
    expect(uploadServers(four)).toEqual(four);
  });
});
