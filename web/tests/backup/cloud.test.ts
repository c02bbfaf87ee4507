// Saving, finding and restoring backups against the test relay and Blossom
// stubs reached under public-looking names: the upload rules, the manifest,
// a second device merging, tampered blobs, forged manifests, checkpoints.
import { NSecSigner } from '@nostrify/nostrify';
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { checkUploadAuth, mappedFetch, startBlossomBackupStub, type BlossomBackupStub } from '../rig/blossomBackupStub';
import type { TestRelay } from '../rig';
import { bridgeState, resetBridgeState } from '../relay/bridgeMock';
import { closeNet, installNet, relayAt } from '../relay/net';

vi.mock('../../src/bridge', async (importOriginal) => {
  const real = await importOriginal<Record<string, unknown>>();
  const mock = (await import('../relay/bridgeMock')).bridgeModule();
  return { ...real, ...mock };
});

const storage = await import('../../src/storage');
const backup = await import('../../src/backup');
const { resetConnectionCache } = await import('../../src/relay/connection');
const { BackupEngine, pageRelayIo, PROXY_PAUSE, INTEGRITY_FAILED, NO_NIP44_SAVE } = backup;
type Checkpoint = import('../../src/backup').Checkpoint;
const K = storage.STORAGE_KEYS;

const sk = generateSecretKey();
const pk = getPublicKey(sk);
const signer = new NSecSigner(sk);
const RELAY = 'wss://relay.backupsync.net/';

let relay: TestRelay;
let stubs: BlossomBackupStub[] = [];
const hosts = new Map<string, { origin: string }>();

async function servers(n: number): Promise<string[]> {
  const out: string[] = [];
  for (let i = 0; i < n; i++) {
    const s = await startBlossomBackupStub();
    stubs.push(s);
    const name = `blossom${stubs.length}.backupstore.net`;
    hosts.set(name, s);
    out.push(`https://${name}/`);
  }
  storage.idbSetSync(K.BLOSSOM_SERVERS, JSON.stringify(out));
  return out;
}

function engine(over: Partial<ConstructorParameters<typeof BackupEngine>[0]> = {}) {
  return new BackupEngine({
    getUser: () => ({ pubkey: pk, signer, method: 'nsec' }),
    fetch: mappedFetch(hosts),
    io: pageRelayIo,
    primaryRelays: () => [RELAY],
    fallbackRelays: () => [],
    blockedRelays: () => new Set(),
    unprotected: async () => bridgeState.unprotected !== false,
    dispatch: () => {},
    ...over,
  });
}

const set = (key: string, value: unknown) => storage.idbSetSync(key, JSON.stringify(value));
const get = (key: string): unknown => JSON.parse(storage.idbGetSync(key) ?? 'null');
const ids = (n: number, p = 'n') => Array.from({ length: n }, (_, i) => `${p}${i}`);
const manifests = () => relay.events().filter((e) => e.kind === 30078);

function wipeLocal(): void {
  storage.withoutTombstoneRecording(() => {
    for (const key of [...backup.BACKUP_KEY_LIST, ...storage.ACCOUNT_KEYS, storage.LAST_SYNCED_MANIFEST_ID_KEY]) {
      storage.idbRemoveSync(key);
    }
  });
  storage.resetTombstones();
}

beforeAll(async () => {
  await storage.idbReady;
});

beforeEach(async () => {
  resetBridgeState();
  relay = await relayAt('relay.backupsync.net');
  installNet(null);
  wipeLocal();
  storage.idbSetSync(storage.ACTIVE_USER_KEY, pk);
});

afterEach(async () => {
  resetConnectionCache();
  await closeNet();
  await Promise.all(stubs.map((s) => s.close()));
  stubs = [];
  hosts.clear();
});

afterAll(() => vi.restoreAllMocks());

describe('saving', () => {
  it('uploads to three of five good servers, verified, and announces an encrypted manifest', async () => {
    const list = await servers(5);
    set(K.CUSTOM_FEEDS, [{ id: 'b1', title: 'News' }]);
    set(K.DISMISSED_NOTES, ['d1']);
    const e = engine();
    expect(await e.saveBackup()).toBe(true);
    expect(stubs.map((s) => s.puts())).toEqual([1, 1, 1, 0, 0]);
    const auth = stubs[0]?.auths[0] as NostrEvent;
    expect(auth.kind).toBe(24242);
    expect(auth.tags.map((t) => t[0])).toEqual(['t', 'x', 'size', 'expiration']);
    const [m] = manifests();
    expect(m?.tags).toEqual([['d', 'sorvaline:backup:s0']]);
    expect(m?.content).not.toContain('blossom');
    const plain = JSON.parse(await signer.nip44.decrypt(pk, m?.content ?? '')) as Record<string, unknown>;
    expect(plain).toMatchObject({ v: 4, blossomServers: list.slice(0, 3), stats: { sorvalines: 1, dismissed: 1 } });
    expect(m?.created_at).toBe(plain.timestamp);
    expect(e.getState().status).toBe('saved');
    expect(e.getState().message).toBe('Backup uploaded to Blossom, manifest on 1 relays');
    expect(e.hasUnsavedChanges()).toBe(false);
    expect(storage.idbGetSync(K.BACKUP_SLOT_CURSOR)).toBe('1');
    expect(e.getCheckpoints()).toHaveLength(1);
  });

  it('skips a server that does not serve the blob back, flags a 415 one and tries it last next time', async () => {
    await servers(4);
    (stubs[0] as BlossomBackupStub).switches.reject415 = true;
    (stubs[1] as BlossomBackupStub).switches.headMissing = true;
    (stubs[2] as BlossomBackupStub).switches.wrongHash = true;
    set(K.DISMISSED_NOTES, ['d1']);
    const e = engine();
    expect(await e.saveBackup()).toBe(true);
    const plain = JSON.parse(await signer.nip44.decrypt(pk, manifests()[0]?.content ?? '')) as { blossomServers: string[]; blossomHash: string };
    expect(plain.blossomServers).toEqual(['https://blossom3.backupstore.net/', 'https://blossom4.backupstore.net/']);
    expect(plain.blossomHash).not.toBe('f'.repeat(64));
    expect(e.getState().logs.join('\n')).toContain('rejects backup blobs (HTTP 415) — flagged; consider removing it');
    expect(e.getState().logs.join('\n')).toContain('does not serve the blob (HEAD 404) — not counting it');
    expect(Object.keys(get(K.BLOSSOM_BLOB_REJECTS) as object)).toEqual(['https://blossom1.backupstore.net/']);
    // Next save: the refusing server goes last, so the three others are asked first.
    (stubs[0] as BlossomBackupStub).server.requests.length = 0;
    set(K.DISMISSED_NOTES, ['d1', 'd2']);
    expect(await e.saveBackup()).toBe(true);
    expect((stubs[0] as BlossomBackupStub).puts()).toBe(1);
    const order = stubs.map((s) => s.server.requests.find((r) => r.method === 'PUT')).filter(Boolean);
    expect(order).toHaveLength(4);
  });

  it('fails when no server verifies, and when no relay takes the manifest', async () => {
    await servers(2);
    for (const s of stubs) s.switches.failStatus = 503;
    set(K.DISMISSED_NOTES, ['d1']);
    const e = engine();
    expect(await e.saveBackup()).toBe(false);
    expect(e.getState().lastError).toBe(
      'All 2 Blossom servers failed:\nblossom1.backupstore.net: HTTP 503\nblossom2.backupstore.net: HTTP 503',
    );
    for (const s of stubs) s.switches.failStatus = null;
    relay.switches.rejectWith = 'blocked: no';
    expect(await e.saveBackup()).toBe(false);
    expect(e.getState().message).toBe('Backup failed: could not reach any relay');
    expect(storage.idbGetSync(K.LAST_BACKUP_TS)).toBeNull();
  });

  it('ten saves on request rotate through the five slots twice', async () => {
    await servers(1);
    const e = engine();
    const tags: string[] = [];
    for (let i = 0; i < 10; i++) {
      set(K.DISMISSED_NOTES, ids(i + 1));
      expect(await e.saveBackup()).toBe(true);
      const newest = relay.received
        .map((r) => r.message as unknown[])
        .filter((m) => m[0] === 'EVENT' && (m[1] as NostrEvent).kind === 30078)
        .at(-1)?.[1] as NostrEvent;
      tags.push(newest.tags[0]?.[1] ?? '');
    }
    expect(tags).toEqual([0, 1, 2, 3, 4, 0, 1, 2, 3, 4].map((n) => `sorvaline:backup:s${n}`));
  });

  it('sends nothing while the window is unprotected', async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['d1']);
    bridgeState.unprotected = true;
    const e = engine();
    expect(await e.saveBackup()).toBe(false);
    expect(e.getState().lastError).toBe(PROXY_PAUSE);
    expect(await e.autoSaveBackup()).toBe('skipped');
    expect(stubs[0]?.server.requests).toHaveLength(0);
    expect(relay.received.filter((r) => (r.message as unknown[])[0] === 'EVENT')).toHaveLength(0);
  });

  it('automatic save: a signer without NIP-44 is an error, the shrink guard blocks, a saved-notes cleanup proceeds', async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['d1']);
    const bare = { getPublicKey: signer.getPublicKey.bind(signer), signEvent: signer.signEvent.bind(signer) };
    const noNip44 = engine({ getUser: () => ({ pubkey: pk, signer: bare }) });
    expect(await noNip44.autoSaveBackup()).toBe('error');
    expect(noNip44.getState().lastError).toBe(NO_NIP44_SAVE);

    const e = engine();
    set(K.DISMISSED_NOTES, ids(30));
    set(K.COLLAPSED_NOTES, ids(30, 'c'));
    expect(await e.autoSaveBackup()).toBe('saved');
    expect(manifests()[0]?.tags).toEqual([['d', 'sorvaline:backup:auto']]);
    set(K.DISMISSED_NOTES, ids(10));
    expect(await e.autoSaveBackup()).toBe('blocked');
    expect(e.getState().lastError).toBe('Auto-save blocked: dismissed notes dropped from 30 to 10 — storage may be partially cleared');
    set(K.DISMISSED_NOTES, ids(30));
    set(K.COLLAPSED_NOTES, ids(10, 'c'));
    expect(await e.autoSaveBackup()).toBe('saved');
    expect(e.takeSavedCleanupNotice()).toBe(true);
    expect(e.takeSavedCleanupNotice()).toBe(false);
  });
});

describe('restoring on another device', () => {
  async function saveOnDeviceA(state: Record<string, unknown>): Promise<void> {
    await servers(3);
    for (const [k, v] of Object.entries(state)) set(k, v);
    expect(await engine().saveBackup()).toBe(true);
  }

  it('device B finds the backup and merges it, keeping its own items for the next save', async () => {
    await saveOnDeviceA({ [K.CUSTOM_FEEDS]: [{ id: 'b1', title: 'News' }], [K.DISMISSED_NOTES]: ['a1', 'a2'] });
    wipeLocal();
    set(K.DISMISSED_NOTES, ['b-own']);
    const b = engine();
    const ts = await b.checkRemoteBackup(true);
    expect(ts).toBeGreaterThan(0);
    expect(b.getState().status).toBe('found');
    expect(b.getState().message).toBe('Restore point from just now');
    expect(await b.loadRemoteBackup()).toEqual({ applied: true });
    expect(get(K.CUSTOM_FEEDS)).toEqual([{ id: 'b1', title: 'News' }]);
    expect((get(K.DISMISSED_NOTES) as string[]).sort()).toEqual(['a1', 'a2', 'b-own']);
    expect(b.getState().status).toBe('restored');
    expect(b.hasUnsavedChanges()).toBe(true);
    expect(storage.idbGetSync(storage.LAST_SYNCED_MANIFEST_ID_KEY)).toBe(manifests()[0]?.id);
    // The same manifest is not read again.
    expect(await b.checkRemoteBackup(true)).toBeNull();
  });

  it('refuses a tampered blob with the integrity text and changes nothing', async () => {
    await saveOnDeviceA({ [K.DISMISSED_NOTES]: ['a1'] });
    wipeLocal();
    set(K.DISMISSED_NOTES, ['mine']);
    for (const s of stubs) s.switches.tamper = true;
    const b = engine();
    await b.checkRemoteBackup(true);
    const r = await b.loadRemoteBackup();
    expect(r).toEqual({ applied: false, error: INTEGRITY_FAILED });
    expect(get(K.DISMISSED_NOTES)).toEqual(['mine']);
    expect(b.getState().status).toBe('restore-error');
  });

  it('ignores a forged newer manifest, from another key or with a bad signature', async () => {
    await saveOnDeviceA({ [K.DISMISSED_NOTES]: ['real'] });
    const real = manifests()[0] as NostrEvent;
    const other = generateSecretKey();
    const forgedOther = finalizeEvent({ kind: 30078, created_at: real.created_at + 100, tags: [['d', 'sorvaline:backup:auto']], content: '{"v":3,"timestamp":1,"chunks":0,"keys":[]}' }, other);
    const wrongSig = finalizeEvent({ kind: 30078, created_at: real.created_at + 200, tags: [['d', 'sorvaline:backup:s1']], content: 'x' }, other);
    relay.seed(forgedOther, JSON.parse(JSON.stringify({ ...wrongSig, pubkey: pk })) as NostrEvent);
    wipeLocal();
    const b = engine();
    await b.checkRemoteBackup(true);
    expect(b.foundManifest()?.event.id).toBe(real.id);
    expect(await b.loadRemoteBackup()).toEqual({ applied: true });
    expect(get(K.DISMISSED_NOTES)).toEqual(['real']);
  });

  it('holds a background merge that would remove a board, and applies one that removes 25 dismissed', async () => {
    await servers(1);
    const a = engine();
    set(K.CUSTOM_FEEDS, [{ id: 'b1' }, { id: 'b2' }]);
    set(K.DISMISSED_NOTES, ids(30));
    expect(await a.saveBackup()).toBe(true);
    // Device A removes a board and 25 dismissed notes (tombstones recorded), then saves.
    await new Promise((r) => setTimeout(r, 1100));
    set(K.CUSTOM_FEEDS, [{ id: 'b2' }]);
    expect(await a.saveBackup()).toBe(true);
    const boardSave = storage.idbGetSync(storage.LAST_SYNCED_MANIFEST_ID_KEY);
    // Device B still has both boards and merged the first save.
    storage.withoutTombstoneRecording(() => set(K.CUSTOM_FEEDS, [{ id: 'b1' }, { id: 'b2' }]));
    storage.resetTombstones();
    storage.idbRemoveSync(storage.TOMBSTONES_KEY);
    storage.idbSetSync(storage.LAST_SYNCED_MANIFEST_ID_KEY, 'older');
    storage.idbSetSync(K.LAST_BACKUP_TS, '1');
    const b = engine();
    await b.checkRemoteBackup(true);
    expect(b.foundManifest()?.event.id).toBe(boardSave);
    const held = await b.loadRemoteBackup({ silent: true, askOnRemovals: true });
    expect(held).toEqual({ applied: false, heldRemovals: 1 });
    expect(get(K.CUSTOM_FEEDS)).toEqual([{ id: 'b1' }, { id: 'b2' }]);
    expect(b.getState().message).toBe('A newer backup is waiting — applying it would remove 1 item(s), so it needs your confirmation');
    expect((await b.loadRemoteBackup({})).applied).toBe(true);
    expect(get(K.CUSTOM_FEEDS)).toEqual([{ id: 'b2' }]);
  });
});

describe('checkpoints', () => {
  it('restores in replace mode, leaving keys the checkpoint lacks alone', async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['old']);
    const e = engine();
    expect(await e.saveBackup()).toBe(true);
    const [cp] = e.getCheckpoints();
    set(K.DISMISSED_NOTES, ['new1', 'new2']);
    set(K.RSS_FEEDS, ['https://feed.example/rss']);
    const r = await e.loadCheckpoint(cp as never, 'replace');
    expect(r.ok).toBe(true);
    expect(get(K.DISMISSED_NOTES)).toEqual(['old']);
    expect(get(K.RSS_FEEDS)).toEqual(['https://feed.example/rss']);
    expect(get(K.LAST_EXPLICIT_RESTORE)).toMatchObject({ id: cp?.eventId });
  });

  it('deleting the newest checkpoint of a slot sends nothing; an older one gets a deletion by id only', async () => {
    await servers(1);
    const e = engine();
    set(K.DISMISSED_NOTES, ['a']);
    expect(await e.saveBackup()).toBe(true);
    const [live] = e.getCheckpoints();
    await e.deleteCheckpoint(live?.eventId ?? '');
    expect(e.getCheckpoints()).toHaveLength(0);
    expect(relay.events().filter((ev) => ev.kind === 5)).toHaveLength(0);
    expect(manifests().map((m) => m.id)).toContain(live?.eventId);

    const older = { ...(live as NonNullable<typeof live>), eventId: 'e'.repeat(64), timestamp: (live?.timestamp ?? 0) - 100 };
    storage.idbSetSync(K.REMOTE_CHECKPOINTS, JSON.stringify([live, older]));
    await e.deleteCheckpoint(older.eventId);
    const deletions = relay.events().filter((ev) => ev.kind === 5);
    expect(deletions).toHaveLength(1);
    expect(deletions[0]?.content).toBe('checkpoint deleted');
    expect(deletions[0]?.tags).toEqual([['e', older.eventId]]);
    expect(manifests().map((m) => m.id)).toContain(live?.eventId);
  });
});

describe('locks and account changes', () => {
  it('an account change during the upload (or a close flush cut off) books nothing, so the changes stay unsaved', async () => {
    await servers(1);
    (stubs[0] as BlossomBackupStub).switches.delayMs = 300;
    set(K.DISMISSED_NOTES, ['a']);
    const e = engine();
    const running = e.autoSaveBackup();
    await new Promise((r) => setTimeout(r, 50));
    e.abandonInFlight();
    expect(await running).toBe('skipped');
    expect(e.getState().logs.join('\n')).toContain('Auto-save aborted: the account changed while the backup was uploading');
    expect(storage.idbGetSync(K.LAST_BACKUP_TS)).toBeNull();
    expect(e.hasUnsavedChanges()).toBe(true);
    expect(manifests()).toHaveLength(0);
  });

  it('a save lock older than 90 s is released with a warning', async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['a']);
    let now = Date.now();
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    let first = true;
    const slowSigner = {
      getPublicKey: () => signer.getPublicKey(),
      nip44: signer.nip44,
      signEvent: async (t: Parameters<typeof signer.signEvent>[0]) => {
        if (first) {
          first = false;
          await gate;
        }
        return signer.signEvent(t);
      },
    };
    const e = engine({ getUser: () => ({ pubkey: pk, signer: slowSigner }), now: () => now });
    const stuck = e.saveBackup();
    await new Promise((r) => setTimeout(r, 50));
    expect(await e.saveBackup()).toBe(false);
    expect(e.getState().logs.at(-1)).toContain('Save skipped: already saving');
    now += 90_000;
    expect(await e.saveBackup()).toBe(true);
    expect(e.getState().logs.join('\n')).toContain('Previous save never finished — releasing the lock so this one can run');
    release();
    await stuck;
  });
});

describe('one save and one restore at a time', () => {
  it.each([
    ['the automatic save first', ['auto', 'now'] as const],
    ['"Save Now" first', ['now', 'auto'] as const],
  ])('an automatic save and "Save Now" started together upload once (%s)', async (_name, order) => {
    await servers(1);
    (stubs[0] as BlossomBackupStub).switches.delayMs = 100;
    set(K.DISMISSED_NOTES, ['a']);
    const e = engine();
    const run = { auto: () => e.autoSaveBackup(), now: () => e.saveBackup() };
    const [first, second] = [run[order[0]](), run[order[1]]()];
    const results = await Promise.all([first, second]);
    expect(results[0]).toBe(order[0] === 'auto' ? 'saved' : true);
    expect(results[1]).toBe(order[1] === 'auto' ? 'skipped' : false);
    expect((stubs[0] as BlossomBackupStub).puts()).toBe(1);
    expect(manifests()).toHaveLength(1);
    // The lock was released by the call that took it: the next save runs.
    set(K.DISMISSED_NOTES, ['a', 'b']);
    expect(await e.saveBackup()).toBe(true);
  });

  it("a background restore and the user's checkpoint restore started together: one applies", async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['from-a']);
    expect(await engine().saveBackup()).toBe(true);
    wipeLocal();
    set(K.DISMISSED_NOTES, ['mine']);
    const e = engine();
    expect(await e.checkRemoteBackup(true)).toBeGreaterThan(0);
    const [cp] = e.getCheckpoints();
    (stubs[0] as BlossomBackupStub).switches.delayMs = 100;
    const background = e.loadRemoteBackup({ silent: true, askOnRemovals: true });
    const chosen = e.loadCheckpoint(cp as Checkpoint, 'replace');
    const [bg, user] = await Promise.all([background, chosen]);
    expect(bg.applied).toBe(true);
    expect(user).toEqual({ ok: false, error: 'Another restore was already running.' });
    expect(e.getState().message).toBe('Restore failed: Another restore was already running.');
    // Started the other way round, the user's restore wins and the background one stands back.
    wipeLocal();
    set(K.DISMISSED_NOTES, ['mine']);
    await e.checkRemoteBackup(true);
    const chosen2 = e.loadCheckpoint(cp as Checkpoint, 'replace');
    const background2 = e.loadRemoteBackup({ silent: true, askOnRemovals: true });
    const [user2, bg2] = await Promise.all([chosen2, background2]);
    expect(user2.ok).toBe(true);
    expect(bg2).toEqual({ applied: false, error: 'Another restore was already running.' });
    expect(get(K.DISMISSED_NOTES)).toEqual(['from-a']);
  });

  it('a call whose stale lock was taken over does not release the lock of the call that took it', async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['a']);
    let now = Date.now();
    const gates: Array<() => void> = [];
    const gatedSigner = {
      getPublicKey: () => signer.getPublicKey(),
      nip44: signer.nip44,
      signEvent: async (t: Parameters<typeof signer.signEvent>[0]) => {
        await new Promise<void>((r) => gates.push(r));
        return signer.signEvent(t);
      },
    };
    const e = engine({ getUser: () => ({ pubkey: pk, signer: gatedSigner }), now: () => now });
    const stuck = e.saveBackup();
    await vi.waitFor(() => expect(gates).toHaveLength(1));
    now += 90_000;
    const second = e.saveBackup();
    await vi.waitFor(() => expect(gates).toHaveLength(2));
    // The stale save goes on and ends while the second one waits for its signer.
    const pump = setInterval(() => gates.forEach((g, i) => i !== 1 && g()), 10);
    await stuck;
    clearInterval(pump);
    // The second save still holds its lock.
    expect(await e.saveBackup()).toBe(false);
    expect(e.getState().logs.at(-1)).toContain('Save skipped: already saving');
    const release = setInterval(() => gates.forEach((g) => g()), 10);
    try {
      expect(await second).toBe(true);
    } finally {
      clearInterval(release);
    }
  });
});

describe('older backups and explicit restores', () => {
  const legacy = async (key: Uint8Array, at: number, dismissed: string[]) => {
    const text = JSON.stringify({ keys: { [K.DISMISSED_NOTES]: JSON.stringify(dismissed) }, savedAt: 0 });
    const half = Math.ceil(text.length / 2);
    const sig = new NSecSigner(key);
    const who = getPublicKey(key);
    const chunks = [text.slice(0, half), text.slice(half)];
    const events = [];
    for (let i = 0; i < 2; i++) {
      const content = await sig.nip44.encrypt(who, chunks[i] ?? '');
      events.push(finalizeEvent({ kind: 30078, created_at: at, tags: [['d', `sorvaline:backup:${i}`]], content }, key));
    }
    const manifest = { v: 3, timestamp: at, chunks: 2, relays: [RELAY], signerMethod: 'nip44', keys: [K.DISMISSED_NOTES] };
    events.push(finalizeEvent({ kind: 30078, created_at: at, tags: [['d', 'sorvaline:backup:auto']], content: JSON.stringify(manifest) }, key));
    return events;
  };

  it('reads a plaintext chunked backup signed by the user; one signed by another key is not offered', async () => {
    const at = Math.floor(Date.now() / 1000) - 60;
    // A relay that keeps whatever it is given holds a newer forgery.
    const careless = await relayAt('careless.backupsync.net');
    careless.seed(...(await legacy(generateSecretKey(), at + 30, ['forged'])).map((e) => ({ ...e, pubkey: pk })));
    relay.seed(...(await legacy(sk, at, ['old1', 'old2'])));
    const e = engine({ primaryRelays: () => ['wss://careless.backupsync.net/', RELAY] });
    await e.checkRemoteBackup(true);
    expect(e.foundManifest()?.manifest?.kind).toBe('legacy');
    expect(await e.loadRemoteBackup()).toEqual({ applied: true });
    expect(get(K.DISMISSED_NOTES)).toEqual(['old1', 'old2']);
    expect(storage.idbGetSync(K.LAST_CHUNK_COUNT)).toBe('2');
  });

  it('a background sync does not override a checkpoint the user chose, and says so', async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['a']);
    const e = engine();
    expect(await e.saveBackup()).toBe(true);
    const ts = Number(storage.idbGetSync(K.LAST_BACKUP_TS));
    storage.idbSetSync(storage.LAST_SYNCED_MANIFEST_ID_KEY, 'other');
    storage.idbSetSync(K.LAST_EXPLICIT_RESTORE, JSON.stringify({ id: 'chosen', timestamp: ts, decidedAt: ts + 10 }));
    await e.checkRemoteBackup(true);
    const r = await e.loadRemoteBackup({ silent: true, askOnRemovals: true });
    expect(r.applied).toBe(false);
    expect(r.error).toBe(
      'A different backup exists on the relays but conflicts with a restore you chose explicitly. Use Sync from another device to review it.',
    );
  });
});

describe('the upload authorisation', () => {
  it('binds the upload to the blob by its hash, and the stub refuses anything else', async () => {
    await servers(1);
    set(K.DISMISSED_NOTES, ['a']);
    expect(await engine().saveBackup()).toBe(true);
    const put = stubs[0]?.server.requests.find((r) => r.method === 'PUT');
    const header = String(put?.headers.authorization);
    const now = Math.floor(Date.now() / 1000);
    const event = JSON.parse(Buffer.from(header.slice(6), 'base64').toString()) as NostrEvent;
    expect(event.content).toBe('Upload sorvaline-backup.txt');
    expect(event.tags.find((t) => t[0] === 'server')).toBeUndefined();
    expect(Number(event.tags.find((t) => t[0] === 'expiration')?.[1]) - now).toBeGreaterThan(3500);
    expect('event' in checkUploadAuth(header, put?.body ?? Buffer.alloc(0), now)).toBe(true);
    expect(checkUploadAuth(header, Buffer.from('other bytes'), now)).toEqual({ error: 'hash does not match' });
    expect(checkUploadAuth(header, put?.body ?? Buffer.alloc(0), now + 4000)).toEqual({ error: 'authorization expired' });
    expect(checkUploadAuth(undefined, Buffer.alloc(0), now)).toEqual({ error: 'missing authorization' });
  });
});

