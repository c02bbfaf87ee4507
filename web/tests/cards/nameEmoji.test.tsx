// @vitest-environment jsdom
// Custom emoji in author names: the ":shortcode:"s of a display name are drawn
// from the author's own profile event, through the same address rules as every
// other emoji image.
import { cleanup, render } from '@testing-library/react';
import type { NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withQueries } from '../rig/quietRelay';

const profiles = vi.hoisted(() => new Map<string, { metadata: Record<string, string>; event: unknown }>());

vi.mock('../../src/relay', async (importOriginal) =>
  (await import('../rig/quietRelay')).quietRelay(await importOriginal<typeof import('../../src/relay')>(), { author: (pk) => (pk ? profiles.get(pk) : undefined) }),
);

const { NoteCard, cardHeights, displayImageUrl, profileEmojiMap } = await import('../../src/cards');
const { RelationLine } = await import('../../src/cards/card/boxes');

const hex = (n: string) => n.padStart(64, '0');
const PK = hex('abc');
const OTHER = hex('def');
const SOAP = 'https://img.example.com/soapbox.png';

function profile(pubkey: string, name: string, emoji: string[][], kind = 0): void {
  const event = { id: hex('1'), pubkey, kind, created_at: 1_700_000_000, tags: emoji, content: JSON.stringify({ name }), sig: '' };
  profiles.set(pubkey, { metadata: { name }, event });
}

const note = (pubkey = PK): NostrEvent => ({
  id: hex('77'), pubkey, created_at: 1_700_000_000, kind: 1, tags: [['emoji', 'soapbox', 'https://note.example.com/other.png']], content: 'hello', sig: '',
});
const wrap = withQueries;

afterEach(() => {
  cleanup();
  cardHeights.clear();
  profiles.clear();
});

describe('profileEmojiMap', () => {
  it.each([
    ['the key\'s own kind 0', { kind: 0, pubkey: PK, tags: [['emoji', 'soapbox', SOAP]] }, PK, [['soapbox', SOAP]]],
    ['a kind 1 event', { kind: 1, pubkey: PK, tags: [['emoji', 'soapbox', SOAP]] }, PK, []],
    ['another key\'s profile', { kind: 0, pubkey: OTHER, tags: [['emoji', 'soapbox', SOAP]] }, PK, []],
    ['no event', undefined, PK, []],
    ['tags without a shortcode or address', { kind: 0, pubkey: PK, tags: [['emoji', '', SOAP], ['emoji', 'x'], ['t', 'soapbox', SOAP]] }, PK, []],
  ] as const)('%s', (_name, event, pubkey, expected) => {
    expect([...profileEmojiMap(event, pubkey)]).toEqual(expected);
  });
});

describe('names drawn with custom emoji', () => {
  it('the card header draws a known shortcode as its image and leaves unknown ones as text', () => {
    profile(PK, 'Ann :soapbox: :nope:', [['emoji', 'soapbox', SOAP]]);
    const { container } = render(wrap(<NoteCard note={note()} />));
    const img = container.querySelector('img[alt=":soapbox:"]') as HTMLImageElement;
    expect(img).toBeTruthy();
    // The profile's address, not the note's own emoji tag of the same name.
    expect(img.getAttribute('src')).toBe(displayImageUrl(SOAP, '', 'small'));
    expect(img.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(img.closest('span')?.textContent).toContain(':nope:');
    expect(img.closest('span')?.textContent).toContain('Ann');
  });

  it.each([
    ['javascript:', 'javascript:alert(1)'],
    ['plain http', 'http://img.example.com/soapbox.png'],
    ['a local host', 'https://127.0.0.1/soapbox.png'],
  ])('a %s address is refused and the colon form stays as text', (_name, url) => {
    profile(PK, 'Ann :soapbox:', [['emoji', 'soapbox', url]]);
    const { container } = render(wrap(<NoteCard note={note()} />));
    expect(container.querySelector('img[alt=":soapbox:"]')).toBeNull();
    expect(container.textContent).toContain('Ann :soapbox:');
  });

  it('thread relation lines draw both names with their own emoji', () => {
    profile(PK, ':soapbox: Ann', [['emoji', 'soapbox', SOAP]]);
    profile(OTHER, 'Bob :soapbox:', []);
    const { container } = render(wrap(<RelationLine author={PK} parentAuthor={OTHER} />));
    expect(container.querySelectorAll('img[alt=":soapbox:"]')).toHaveLength(1);
    expect(container.textContent).toContain('Bob :soapbox:');
  });
});
