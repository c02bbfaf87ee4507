import { describe, expect, it } from 'vitest';
import { debugLine, decodeNoteRef, noteRetryDelay, withAttemptLimit } from './noteRef';
import { planContent } from './layout';
import { tokenizeContent } from './tokenize';
import { nip19 } from 'nostr-tools';

const H = 'c'.repeat(64);
const plan = (content: string, tags: string[][] = [], emoji = new Map<string, string>()) =>
  planContent(tokenizeContent(content, false), tags, emoji);
const shape = (content: string, tags: string[][] = []) =>
  plan(content, tags).blocks.map((b) =>
    b.kind === 'row' ? `row(${b.items.map((i) => i.galleryIndex).join(',')})` : b.kind === 'media' ? `${b.isVideo ? 'video' : 'media'}:${b.url}${b.galleryIndex !== undefined ? `@${b.galleryIndex}` : ''}` : `${b.piece.type}:${b.piece.value}`,
  );

describe('content plan', () => {
  it.each([
    ['two copies of one image are drawn once', 'https://e.com/a.png x https://e.com/a.png', ['media:https://e.com/a.png@0', 'text: x ']],
    ['same hash on two hosts is one item', `https://a.com/${H}.png https://b.com/${H}.png`, [`media:https://a.com/${H}.png@0`, 'text: ']],
    ['images separated by blanks form a row', 'https://e.com/1.png\n https://e.com/2.png', ['row(0,1)']],
    ['text between images: no row', 'https://e.com/1.png and https://e.com/2.png', ['media:https://e.com/1.png@0', 'text: and ', 'media:https://e.com/2.png@1']],
    ['a video is not part of a row', 'https://e.com/1.png https://e.com/v.mp4', ['media:https://e.com/1.png@0', 'text: ', 'video:https://e.com/v.mp4']],
  ])('%s', (_n, content, expected) => {
    expect(shape(content)).toEqual(expected);
  });

  it('appends imeta media the content does not show, images first, into the gallery', () => {
    const tags = [
      ['imeta', 'url https://e.com/v.mp4', 'm video/mp4'],
      ['imeta', 'url https://e.com/extra.jpg', 'm image/jpeg'],
      ['imeta', 'url https://e.com/shown.png', 'm image/png', `x ${H}`],
    ];
    expect(shape('look https://e.com/shown.png', tags)).toEqual([
      'text:look ',
      'media:https://e.com/shown.png@0',
      'media:https://e.com/extra.jpg@1',
      'video:https://e.com/v.mp4',
    ]);
    expect(plan('look https://e.com/shown.png', tags).gallery).toEqual(['https://e.com/shown.png', 'https://e.com/extra.jpg']);
  });

  it('an imeta video at an image-looking address is a video, not an image', () => {
    expect(shape('https://e.com/clip.gif', [['imeta', 'url https://e.com/clip.gif', 'm video/mp4']])).toEqual(['video:https://e.com/clip.gif']);
  });

  it('splits custom emoji out of text pieces', () => {
    const b = plan('hi :wave:', [], new Map([['wave', 'https://e.com/w.png']])).blocks;
    expect(b.map((x) => (x.kind === 'piece' ? x.piece.type : x.kind))).toEqual(['text', 'emoji']);
  });
});

describe('note references', () => {
  const id = 'd'.repeat(64);
  const pk = 'e'.repeat(64);
  it('keeps only relay hints the relay rules accept', () => {
    const code = nip19.neventEncode({
      id,
      author: pk,
      kind: 1,
      relays: ['wss://relay.example.com', 'ws://relay.example.com', 'wss://127.0.0.1', 'wss://10.0.0.1:7777', 'https://relay.example.org', 'wss://u:p@relay.example.net', 'wss://relay.example.com'],
    });
    expect(decodeNoteRef(code)).toEqual({ type: 'id', id, kind: 1, author: pk, relays: ['wss://relay.example.com'] });
    const addr = nip19.naddrEncode({ kind: 30023, pubkey: pk, identifier: 'x'.repeat(25), relays: ['wss://localhost', 'wss://r.example.com'] });
    const ref = decodeNoteRef(addr);
    expect(ref).toEqual({ type: 'address', kind: 30023, pubkey: pk, identifier: 'x'.repeat(25), relays: ['wss://r.example.com'] });
    expect(debugLine(ref!)).toBe(`kind:30023 · d:${'x'.repeat(20)}… · author:eeeeeeee… · relays: r.example.com`);
    expect(decodeNoteRef(nip19.noteEncode(id))).toEqual({ type: 'id', id, relays: [] });
    expect(decodeNoteRef(nip19.npubEncode(pk))).toBeNull();
    expect(decodeNoteRef('note1invalid')).toBeNull();
  });

  it('retries after 2, 4, 8 then 15 seconds, and each attempt has its own limit', async () => {
    expect([0, 1, 2, 3, 4].map(noteRetryDelay)).toEqual([2_000, 4_000, 8_000, 15_000, 15_000]);
    await expect(withAttemptLimit(() => new Promise(() => undefined), 10)).rejects.toThrow('lookup timed out');
    let aborted = false;
    await withAttemptLimit((signal) => new Promise((_, reject) => signal.addEventListener('abort', () => {
      aborted = true;
      reject(new Error('x'));
    })), 10).catch(() => undefined);
    expect(aborted).toBe(true);
  });
});
