// @vitest-environment jsdom
// The backup's relay reads: on the desktop only relays that answered count as
// answered (so the unresponsive-relays note can show), and a user without
// known write relays gets them from their kind 10002 on the default relays.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { finalizeEvent, generateSecretKey, getPublicKey, type NostrEvent } from 'nostr-tools';
import { fakeShell } from '../rig/fakeShell';

afterEach(() => {
  vi.resetModules();
  for (const k of ['__VESSA__', '__VESSA_INTERNALS__']) delete (window as unknown as Record<string, unknown>)[k];
});

describe('desktop backup reads', () => {
  it('count a relay as answered only when it reached the end of stored events or sent events', async () => {
    vi.resetModules();
    const shell = fakeShell();
    Object.assign(window, shell.window);
    const answers: Record<string, unknown> = {
      'wss://ok.example/': { url: 'wss://ok.example/', events: [], complete: true },
      'wss://down.example/': { url: 'wss://down.example/', events: [], complete: false, error: 'connect failed' },
      'wss://silent.example/': { url: 'wss://silent.example/', events: [], complete: false },
    };
    shell.answer('relay_query', (args: { url: string }) => {
      if (args.url === 'wss://refuses.example/') throw 'relay_query failed';
      return answers[args.url];
    });
    const { pageRelayIo } = await import('../../src/backup/io');
    const { BackupEngine } = await import('../../src/backup/engine');
    const relays = ['wss://ok.example/', 'wss://down.example/', 'wss://silent.example/', 'wss://refuses.example/'];
    const engine = new BackupEngine({
      getUser: () => null,
      fetch: () => Promise.reject(new Error('no fetch')),
      io: pageRelayIo,
      primaryRelays: () => relays,
      fallbackRelays: () => [],
      blockedRelays: () => new Set(),
      unprotected: async () => false,
      platform: 'desktop',
    });
    await engine.readBackup('a'.repeat(64), { kinds: [30078], authors: ['a'.repeat(64)] }, 'backup manifests', { overallMs: 5_000, perRelayMs: 1_000 });
    expect(engine.answeredRelays()).toEqual(['wss://ok.example/']);
    const note = engine.unresponsiveNote() ?? '';
    expect(note).toMatch(/^3 of 4 backup relays didn't respond — the newest backup may not have been visible: /);
    expect(note.split(': ')[1]?.split(', ').sort()).toEqual(['down.example', 'refuses.example', 'silent.example']);
  });
});

describe('relays that answered a backup read', () => {
  it('are asked last by profile look-ups, for the rest of the page\'s life', async () => {
    vi.resetModules();
    const shell = fakeShell();
    Object.assign(window, shell.window);
    shell.answer('relay_query', (args: { url: string }) => {
      if (args.url !== 'wss://relay.damus.io/') throw 'relay_query failed';
      return { url: args.url, events: [], complete: true };
    });
    const { pageRelayIo } = await import('../../src/backup/io');
    const { BackupEngine } = await import('../../src/backup/engine');
    const { profileDefaultRelays } = await import('../../src/relay/profileLookup');
    const { relayKey } = await import('../../src/relay/relayUrl');
    const [damus, nos, primal] = ['wss://relay.damus.io', 'wss://nos.lol', 'wss://relay.primal.net'].map(relayKey);
    expect(profileDefaultRelays()).toEqual([damus, nos]);
    const engine = new BackupEngine({
      getUser: () => null,
      fetch: () => Promise.reject(new Error('no fetch')),
      io: pageRelayIo,
      primaryRelays: () => ['wss://relay.damus.io/', 'wss://nos.lol/'],
      fallbackRelays: () => [],
      blockedRelays: () => new Set(),
      unprotected: async () => false,
      platform: 'desktop',
    });
    await engine.readBackup('a'.repeat(64), { kinds: [30078], authors: ['a'.repeat(64)] }, 'backup manifests', { overallMs: 5_000, perRelayMs: 1_000 });
    // nos.lol refused, so it did not answer: only damus moves to the end.
    expect(profileDefaultRelays()).toEqual([nos, primal]);
  });
});

describe('write relays from kind 10002', () => {
  const sk = generateSecretKey();
  const pk = getPublicKey(sk);
  const list = (at: number, tags: string[][]): NostrEvent => finalizeEvent({ kind: 10002, created_at: at, tags, content: '' }, sk);
  const forged = { ...list(999, [['r', 'wss://evil.example']]), sig: '0'.repeat(128) };

  it('asks the defaults one at a time until three returned it, and keeps the newest list\'s write relays', async () => {
    const { findWriteRelays } = await import('../../src/backup/io');
    const { getWriteRelays } = await import('../../src/relay');
    const held: Record<string, NostrEvent[] | 'down'> = {
      'wss://d1.example': 'down',
      'wss://d2.example': [list(100, [['r', 'wss://old.example']])],
      'wss://d3.example': [forged],
      'wss://d4.example': [list(200, [['r', 'wss://both.example'], ['r', 'wss://w.example', 'write'], ['r', 'wss://r.example', 'read'], ['r', 'ws://plain.example']])],
      'wss://d5.example': [list(150, [['r', 'wss://mid.example']])],
      'wss://d6.example': [list(300, [['r', 'wss://never-asked.example']])],
    };
    const asked: string[] = [];
    const io = {
      read: async (url: string) => {
        asked.push(url);
        const v = held[url];
        if (v === 'down' || v === undefined) throw new Error('down');
        return v;
      },
      send: async () => undefined,
    };
    expect(await findWriteRelays(pk, io, Object.keys(held))).toBe(2);
    expect(asked).toEqual(['wss://d1.example', 'wss://d2.example', 'wss://d3.example', 'wss://d4.example', 'wss://d5.example']);
    expect(getWriteRelays(pk)).toEqual(['wss://both.example/', 'wss://w.example/']);
  });

  it('finds nothing when no default relay holds the list', async () => {
    const { findWriteRelays } = await import('../../src/backup/io');
    const io = { read: async () => [], send: async () => undefined };
    expect(await findWriteRelays(getPublicKey(generateSecretKey()), io, ['wss://a.example', 'wss://b.example'])).toBe(0);
  });
});
