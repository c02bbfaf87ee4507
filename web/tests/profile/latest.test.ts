import type { NostrEvent } from '@nostrify/types';
import { describe, expect, it } from 'vitest';
import { badgeRemoval, BADGE_TEXTS } from '../../src/profile/badges';
import { probeLatest, type ProbeSource } from '../../src/profile/latest';

const PK = 'a'.repeat(64);
const ev = (created_at: number, id: string, extra: Partial<NostrEvent> = {}): NostrEvent => ({ id, pubkey: PK, kind: 0, created_at, tags: [], content: '{}', sig: '', ...extra });

/** A source answering the frames given, then (unless `hang`) ending. */
function source(frames: unknown[][], hang = false): ProbeSource {
  return {
    async *req(_f, { signal }) {
      for (const f of frames) yield f;
      if (hang) await new Promise((_, reject) => signal?.addEventListener('abort', () => reject(new Error('aborted'))));
    },
  };
}

describe('reading the newest owned event', () => {
  it.each<[string, unknown[][], boolean, string, string | undefined]>([
    ['newest of several', [['EVENT', 's', ev(1, 'a')], ['EVENT', 's', ev(3, 'c')], ['EVENT', 's', ev(2, 'b')], ['EOSE', 's']], false, 'found', 'c'],
    ['another author is ignored', [['EVENT', 's', ev(5, 'x', { pubkey: 'b'.repeat(64) })], ['EOSE', 's']], false, 'confirmed-empty', undefined],
    ['another kind is ignored', [['EVENT', 's', ev(5, 'x', { kind: 1 })], ['EOSE', 's']], false, 'confirmed-empty', undefined],
    ['end of stored events without one', [['EOSE', 's']], false, 'confirmed-empty', undefined],
    ['CLOSED is no confirmation', [['CLOSED', 's', 'error']], false, 'unconfirmed', undefined],
    ['silence until the limit', [], true, 'unconfirmed', undefined],
    ['an event then silence is not confirmed', [['EVENT', 's', ev(1, 'a')]], true, 'unconfirmed', undefined],
  ])('%s', async (_n, frames, hang, status, id) => {
    const probe = await probeLatest(source(frames, hang), { kinds: [0], authors: [PK] }, 50);
    expect(probe.status).toBe(status);
    expect(probe.status === 'found' ? probe.event.id : undefined).toBe(id);
  });
});

describe('removing a badge from the list', () => {
  const A = `30009:${'c'.repeat(64)}:x`;
  const list = { tags: [['d', 'profile'], ['a', A], ['e', 'award'], ['a', `30009:${'c'.repeat(64)}:y`]], content: 'kept' };
  it('republishes without it over a confirmed read, content kept', () => {
    expect(badgeRemoval({ status: 'found', event: list }, A)).toEqual({
      publish: { kind: 30008, content: 'kept', tags: [['d', 'profile'], ['a', `30009:${'c'.repeat(64)}:y`]] },
    });
  });
  it('does nothing when the badge is not listed or there is no list', () => {
    expect(badgeRemoval({ status: 'found', event: list }, '30009:other:z')).toEqual({ publish: null });
    expect(badgeRemoval({ status: 'confirmed-empty' }, A)).toEqual({ publish: null });
  });
  it('refuses over an unconfirmed read', () => {
    expect(() => badgeRemoval({ status: 'unconfirmed' }, A)).toThrow(BADGE_TEXTS.unconfirmed);
  });
});
