import { describe, expect, it } from 'vitest';
import type { NostrEvent } from '@nostrify/types';
import { accountName, mergeAccounts, withKnownProfile } from '../../src/auth/accountList';
import { deletionNotice } from '../../src/auth/AccountDeletion';

const A = 'a'.repeat(64);
const B = 'b'.repeat(64);
const logins = [
  { id: `nsec:${A}`, pubkey: A },
  { id: `nsec:${B}`, pubkey: B },
];
const ev = (pubkey: string, created_at: number, content: string, kind = 0): NostrEvent => ({
  id: `${pubkey.slice(0, 4)}${created_at}`.padEnd(64, '0'),
  pubkey,
  created_at,
  kind,
  tags: [],
  content,
  sig: '0'.repeat(128),
});

describe('account list', () => {
  it.each([
    ['relay fields over cached ones, newest event wins', [ev(A, 1, '{"name":"old"}'), ev(A, 2, '{"name":"Alice"}')], { name: 'Alice', about: 'cached' }],
    ['an unreadable relay profile keeps the cached one', [ev(A, 3, 'not json')], { name: 'cached A', about: 'cached' }],
    ['a JSON array is no profile', [ev(A, 3, '["x"]')], { name: 'cached A', about: 'cached' }],
    ['other kinds are ignored', [ev(A, 3, '{"name":"x"}', 1)], { name: 'cached A', about: 'cached' }],
    ['no answer: the cache', [], { name: 'cached A', about: 'cached' }],
  ])('%s', (_label, events, metadata) => {
    const cached = new Map([[A, { metadata: { name: 'cached A', about: 'cached' } }]]);
    const [first, second] = mergeAccounts(logins, events, cached);
    expect(first).toMatchObject({ id: `nsec:${A}`, pubkey: A, metadata });
    expect(second).toMatchObject({ id: `nsec:${B}`, pubkey: B, metadata: {} });
  });

  it.each([
    [{ name: ' Bob ' }, 'Bob'],
    [{ name: '  ' }, 'bbbbbbbb…'],
    [{ display_name: 'Only display' }, 'bbbbbbbb…'],
    [{}, 'bbbbbbbb…'],
  ])('the shown name of %j is %s', (metadata, name) => {
    expect(accountName({ pubkey: B, metadata })).toBe(name);
  });
});

describe('account with the profile the page already knows', () => {
  const entry = (metadata: Record<string, string>) => ({ id: 'x', pubkey: A, metadata });
  it.each([
    ['nothing known: the short key stays', {}, undefined, 'aaaaaaaa…', undefined],
    ['the list found nothing, the lookup knows the name and picture', {}, { name: 'Mia', picture: 'https://p.example/m.png' }, 'Mia', 'https://p.example/m.png'],
    ["the list's own name wins", { name: 'Own' }, { name: 'Mia' }, 'Own', undefined],
    ['a blank name in the list gives way', { name: '  ' }, { name: 'Mia' }, 'Mia', undefined],
    ["the list's picture wins, the known name fills in", { picture: 'https://p.example/own.png' }, { name: 'Mia', picture: 'https://p.example/m.png' }, 'Mia', 'https://p.example/own.png'],
    ['a lookup without a name keeps the short key', {}, { about: 'hi' }, 'aaaaaaaa…', undefined],
  ])('%s', (_name, own, known, shown, picture) => {
    const merged = withKnownProfile(entry(own), known);
    expect(accountName({ pubkey: A, metadata: merged.metadata })).toBe(shown);
    expect(merged.metadata.picture).toBe(picture);
    expect(merged.id).toBe('x');
  });
});

describe('deletion notice', () => {
  it.each([
    [3, { title: 'Vanish requests sent', description: 'Deletion requests published to relays. Logging out...' }],
    [0, { title: 'Vanish requests sent', description: 'Deletion requests reached no relay. Logging out...', variant: 'destructive' }],
  ])('%i relay answers', (reached, notice) => {
    expect(deletionNotice(reached)).toEqual(notice);
  });
});
