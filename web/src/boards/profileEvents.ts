// Boards made or grown from a profile: "profile:new-sorvaline" makes a board
// of that one person and opens it; "profile:add-to-sorvaline" adds the person
// to a board.
import { useEffect, useRef } from 'react';
import { toast } from '../ui/notices';
import { getCachedMetadataSync } from '../storage/caches';
import { isHexKey, newBoardId } from './record';
import type { Board } from './record';
import { boardTabKey, shortNpub } from './tabs';

export interface ProfileBoardOutcome {
  boards: Board[];
  /** The tab to open, if any. */
  open?: string;
  notice: { title: string; description?: string };
}

/** A board title for a person: display name, else name, else the short npub. */
export function personTitle(pubkey: string, meta: { display_name?: unknown; name?: unknown } | null): string {
  const pick = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : '');
  return pick(meta?.display_name) || pick(meta?.name) || shortNpub(pubkey);
}

export function newPersonBoard(boards: readonly Board[], pubkey: string, title: string, nowMs = Date.now()): ProfileBoardOutcome {
  const board: Board = { id: newBoardId(boards, nowMs), title, sourceScope: 'some-follows', pubkeys: [pubkey], relays: [], rssUrls: [], hashtags: [] };
  return { boards: [...boards, board], open: boardTabKey(board.id), notice: { title: 'Sorvaline created', description: `New sorvaline for ${title}` } };
}

/** Null when the board does not exist. */
export function addPersonToBoard(boards: readonly Board[], pubkey: string, feedId: string): ProfileBoardOutcome | null {
  const target = boards.find((b) => b.id === feedId);
  if (!target) return null;
  if (target.pubkeys.some((k) => k.toLowerCase() === pubkey)) return { boards: [...boards], notice: { title: 'Already on this sorvaline' } };
  return {
    boards: boards.map((b) => (b.id === feedId ? { ...b, pubkeys: [...b.pubkeys, pubkey] } : b)),
    notice: { title: 'Added to sorvaline' },
  };
}

function detailOf(e: Event): { pubkey: string | null; feedId: string | null } {
  const d = (e as CustomEvent<unknown>).detail;
  const r = d && typeof d === 'object' ? (d as Record<string, unknown>) : {};
  const pubkey = isHexKey(r.pubkey) ? r.pubkey.toLowerCase() : null;
  return { pubkey, feedId: typeof r.feedId === 'string' ? r.feedId : null };
}

/** Acts on the two profile events with the current boards. */
export function useProfileBoardEvents(boards: readonly Board[], save: (next: Board[]) => void, open: (tab: string) => void): void {
  const ref = useRef({ boards, save, open });
  ref.current = { boards, save, open };
  useEffect(() => {
    const onNew = (e: Event) => {
      const { pubkey } = detailOf(e);
      if (!pubkey) return;
      const r = newPersonBoard(ref.current.boards, pubkey, personTitle(pubkey, getCachedMetadataSync(pubkey)));
      ref.current.save(r.boards);
      if (r.open) ref.current.open(r.open);
      toast(r.notice);
    };
    const onAdd = (e: Event) => {
      const { pubkey, feedId } = detailOf(e);
      if (!pubkey || !feedId) return;
      const r = addPersonToBoard(ref.current.boards, pubkey, feedId);
      if (!r) return;
      if (r.notice.title === 'Added to sorvaline') ref.current.save(r.boards);
      toast(r.notice);
    };
    window.addEventListener('profile:new-sorvaline', onNew);
    window.addEventListener('profile:add-to-sorvaline', onAdd);
    return () => {
      window.removeEventListener('profile:new-sorvaline', onNew);
      window.removeEventListener('profile:add-to-sorvaline', onAdd);
    };
  }, []);
}
