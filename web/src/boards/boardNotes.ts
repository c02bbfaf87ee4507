// A board's notes gathered from its sources (its feed, hashtag notes and RSS
// items), kept per feed list, and the display order they are shown in.
import type { NostrEvent } from '@nostrify/types';
import { isFeedNote, noteCategories } from '../notes';
import { compareNotes } from '../feed/merge';
import { boardKinds, isPictureKinds } from './filterSettings';
import type { FilterSettings } from './filterSettings';
import { hasTTag } from './visibility';

/** Sorts into display order unless already in it (the usual case). */
export function displayOrder(list: NostrEvent[]): NostrEvent[] {
  for (let i = 1; i < list.length; i++) if (compareNotes(list[i - 1]!, list[i]!) > 0) return list.sort(compareNotes);
  return list;
}

/** The same list, or both empty (or absent). */
export const sameList = (a: readonly NostrEvent[] | undefined, b: readonly NostrEvent[] | undefined) =>
  a === b || ((a?.length ?? 0) === 0 && (b?.length ?? 0) === 0);

/** A board's notes: its feed plus, in additive mode, hashtag notes; RSS within the Nostr span; board kinds. */
export function assembleBoard(
  board: { kinds?: readonly number[]; filterSettings?: FilterSettings; hashtags: readonly string[]; hashtagMode?: string },
  nostr: readonly NostrEvent[],
  hashtagNotes: readonly NostrEvent[],
  rss: readonly NostrEvent[],
  log?: (line: string) => void,
): NostrEvent[] {
  log?.(`[sorvaline] nostrNotes: ${nostr.length} hashtagNotes: ${hashtagNotes.length} rssNotes: ${rss.length}`);
  // The same lists for the same board give the same answer: kept per feed list.
  const shape = `${board.hashtagMode ?? ''}|${board.hashtags.join(',')}|${boardKinds(board)?.join(',') ?? '-'}`;
  const hit = boardMemo.get(nostr);
  if (hit && sameList(hit.hashtagNotes, hashtagNotes) && sameList(hit.rss, rss) && hit.shape === shape) return hit.out;
  const out = assembleBoardNow(board, nostr, hashtagNotes, rss);
  boardMemo.set(nostr, { hashtagNotes, rss, shape, out });
  return out;
}

const boardMemo = new WeakMap<
  readonly NostrEvent[],
  { hashtagNotes: readonly NostrEvent[]; rss: readonly NostrEvent[]; shape: string; out: NostrEvent[] }
>();

function assembleBoardNow(
  board: { kinds?: readonly number[]; filterSettings?: FilterSettings; hashtags: readonly string[]; hashtagMode?: string },
  nostr: readonly NostrEvent[],
  hashtagNotes: readonly NostrEvent[],
  rss: readonly NostrEvent[],
): NostrEvent[] {
  const subtractive = board.hashtagMode === 'subtractive';
  const byId = new Map<string, NostrEvent>();
  for (const e of nostr) byId.set(e.id, e);
  if (!subtractive) for (const e of hashtagNotes) if (!byId.has(e.id)) byId.set(e.id, e);
  let list = [...byId.values()];
  if (subtractive && board.hashtags.length) {
    const tags = new Set(board.hashtags.map((t) => t.toLowerCase().replace(/^#/, '')));
    list = list.filter((e) => hasTTag(e, tags));
  }
  if (rss.length) {
    let lo = Infinity;
    let hi = -Infinity;
    for (const e of list) {
      if (isFeedNote(e)) continue;
      lo = Math.min(lo, e.created_at);
      hi = Math.max(hi, e.created_at);
    }
    const all = lo === Infinity;
    for (const e of rss) if (!byId.has(e.id) && (all || (e.created_at >= lo && e.created_at <= hi))) list.push(e);
  }
  const kinds = boardKinds(board);
  if (kinds) {
    const set = new Set(kinds);
    const picture = isPictureKinds(kinds);
    list = list.filter((e) => {
      if (isFeedNote(e)) return true;
      if (!set.has(e.kind)) return false;
      if (picture && (e.kind === 1 || e.kind === 1063)) return noteCategories(e).has('images');
      return true;
    });
  }
  const out = displayOrder(list);
  // Exactly the notes of the id map: the tab's assembly may use that map.
  if (out.length === byId.size) idIndex.set(out, byId);
  return out;
}

/** Lists whose notes are exactly those of a map by id (each once). */
const idIndex = new WeakMap<readonly NostrEvent[], ReadonlyMap<string, NostrEvent>>();

/** The map by id of a list whose notes are exactly its entries (each once), when one was kept. */
export function notesByIdOf(list: readonly NostrEvent[]): ReadonlyMap<string, NostrEvent> | undefined {
  return idIndex.get(list);
}
