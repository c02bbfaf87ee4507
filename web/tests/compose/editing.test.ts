// The mention trigger and candidates, undo and redo under fake timers, and the dialog geometry.
// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { generateSecretKey, getPublicKey, nip19 } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyMention, directMention, matchCandidates, mentionCode, mentionListPlace, mentionQuery } from '../../src/compose/mentions';
import { openingGeometry, clampRect, moveRect, parseGeometry, resizeRect } from '../../src/compose/geometry';
import { undoKeyOf } from '../../src/compose/undo';
import { useUndoableText } from '../../src/compose/useUndoableText';

describe('mention trigger', () => {
  it.each([
    ['@', ''],
    ['hi @bo', 'bo'],
    ['line\n@Al', 'Al'],
    ['mail@bo', null],
    ['@bo b', null],
    ['@a@b', null],
    ['hi', null],
  ])('%j → %j', (text, q) => expect(mentionQuery(text)).toBe(q));

  it('a typed code or key offers that key only', () => {
    const pk = getPublicKey(generateSecretKey());
    const npub = nip19.npubEncode(pk);
    expect(directMention(`nostr:${npub}`)).toEqual({ pubkey: pk, label: `Mention ${npub.slice(0, 14)}…` });
    expect(directMention(pk)).toEqual({ pubkey: pk, label: `Mention ${pk.slice(0, 12)}…` });
    expect(directMention('npub1broken')).toBeNull();
    expect(directMention('bob')).toBeNull();
  });

  it('candidates match name, alias or key prefix, at most 8', () => {
    const c = (pubkey: string, name: string, aliases: string[] = []) => ({ pubkey, name, aliases });
    const all = [c('aa'.repeat(32), 'Alice'), c('bb'.repeat(32), 'Bob', ['Bobby Old']), c('cc'.repeat(32), 'Carol')];
    expect(matchCandidates(all, 'ALI').map((x) => x.name)).toEqual(['Alice']);
    expect(matchCandidates(all, 'old').map((x) => x.name)).toEqual(['Bob']);
    expect(matchCandidates(all, 'ccc').map((x) => x.name)).toEqual(['Carol']);
    const many = Array.from({ length: 12 }, (_, i) => c(String(i).padStart(64, '0'), `Ann ${i}`));
    expect(matchCandidates(many, 'ann')).toHaveLength(8);
  });

  it('choosing replaces "@word" with "@name " and the code carries up to 2 write relays', () => {
    expect(applyMention('hi @bo and', 6, 'Bob')).toEqual({ text: 'hi @Bob  and', caret: 8 });
    const pk = getPublicKey(generateSecretKey());
    const code = mentionCode(pk, ['wss://a.example', 'https://no', 'wss://b.example', 'wss://c.example']);
    const d = nip19.decode(code);
    expect(d.type === 'nprofile' && d.data.relays).toEqual(['wss://a.example', 'wss://b.example']);
    expect(mentionCode(pk, [])).toBe(nip19.npubEncode(pk));
  });

  it.each([
    ['room below', { left: 10, top: 100, bottom: 120 }, true, 120],
    ['no room below', { left: 10, top: 700, bottom: 720 }, false, 700 - 224],
    ['near the right edge', { left: 1000, top: 100, bottom: 120 }, true, 120],
  ])('list place: %s', (_n, caret, below, top) => {
    const p = mentionListPlace(caret, 500, { width: 1024, height: 800 }, 400);
    expect(p.below).toBe(below);
    expect(p.top).toBe(top);
    expect(p.width).toBe(320);
    expect(p.height).toBe(224);
    expect(p.left + p.width).toBeLessThanOrEqual(1024 - 8);
  });
});

describe('undo and redo', () => {
  afterEach(() => vi.useRealTimers());

  it('bursts within 500 ms merge; undo, redo, and a new change clears redo', () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const { result } = renderHook(() => useUndoableText(''));
    const type = (v: string, ms: number) => {
      act(() => result.current.setValue(v));
      vi.advanceTimersByTime(ms);
    };
    type('h', 100);
    type('he', 100);
    type('hel', 600);
    type('hello', 600);
    expect(result.current.value).toBe('hello');
    act(() => result.current.undo());
    expect(result.current.value).toBe('hel');
    act(() => result.current.undo());
    expect(result.current.value).toBe('');
    expect(result.current.canUndo).toBe(false);
    act(() => result.current.redo());
    expect(result.current.value).toBe('hel');
    act(() => result.current.setValue('help'));
    expect(result.current.canRedo).toBe(false);
  });

  it('keeps at most 200 undo entries', () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const { result } = renderHook(() => useUndoableText(''));
    for (let i = 0; i < 250; i++) {
      act(() => result.current.setValue(`v${i}`));
      vi.advanceTimersByTime(501);
    }
    for (let i = 0; i < 300; i++) act(() => result.current.undo());
    expect(result.current.value).toBe('v49');
  });

  it.each([
    [{ key: 'z', ctrlKey: true, metaKey: false, shiftKey: false }, 'undo'],
    [{ key: 'Z', ctrlKey: false, metaKey: true, shiftKey: false }, 'undo'],
    [{ key: 'y', ctrlKey: true, metaKey: false, shiftKey: false }, 'redo'],
    [{ key: 'Z', ctrlKey: true, metaKey: false, shiftKey: true }, 'redo'],
    [{ key: 'z', ctrlKey: false, metaKey: false, shiftKey: false }, null],
  ])('%o → %s', (e, k) => expect(undoKeyOf(e)).toBe(k));
});

describe('dialog geometry', () => {
  const win = { w: 1280, h: 800 };
  const def = { w: 640, h: 520 };
  const min = { w: 350, h: 280 };
  it.each([
    ['narrow window is maximised', { w: 700, h: 800 }, null, true, null],
    ['no stored geometry is centred', win, null, false, { x: 320, y: 140, w: 640, h: 520 }],
    ['stored geometry is used, not below the minimum', win, { x: 10, y: 20, w: 300, h: 300 }, false, { x: 10, y: 20, w: 350, h: 300 }],
    ['too small stored geometry is ignored', win, { x: 10, y: 20, w: 200, h: 300 }, false, { x: 320, y: 140, w: 640, h: 520 }],
    ['stored geometry outside is clamped', win, { x: 1200, y: 700, w: 2000, h: 500 }, false, { x: 0, y: 300, w: 1280, h: 500 }],
  ])('%s', (_n, w, stored, maximised, rect) => {
    const g = openingGeometry(w, def, min, stored);
    expect(g.maximised).toBe(maximised);
    if (rect) expect(g.rect).toEqual(rect);
  });

  it('moves and resizes within the window and not below the minimum', () => {
    const r = { x: 100, y: 100, w: 500, h: 400 };
    expect(moveRect(r, -500, 1000, win)).toEqual({ x: 0, y: 400, w: 500, h: 400 });
    expect(resizeRect(r, 'se', 5000, 5000, win, min)).toEqual({ x: 100, y: 100, w: 1180, h: 700 });
    expect(resizeRect(r, 'nw', 400, 400, win, min)).toEqual({ x: 250, y: 220, w: 350, h: 280 });
    expect(resizeRect(r, 'w', -500, 0, win, min)).toEqual({ x: 0, y: 100, w: 600, h: 400 });
    expect(clampRect({ x: 900, y: 500, w: 500, h: 400 }, { w: 1000, h: 600 }, min)).toEqual({ x: 500, y: 200, w: 500, h: 400 });
  });

  it.each([
    ['{"x":1,"y":2,"w":3,"h":4}', { x: 1, y: 2, w: 3, h: 4 }],
    ['{"x":1,"y":2,"w":"3","h":4}', null],
    ['nope', null],
    [null, null],
  ])('reads %j', (text, out) => expect(parseGeometry(text)).toEqual(out));
});
