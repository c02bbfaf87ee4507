// Pinning from a card: the "Pinned"/"Unpinned" notices and pin to board.
import type { NostrEvent } from '@nostrify/types';
import { toast } from '../ui/notices';
import type { PinStore } from './pins';
import { pinnedToBoardText } from './texts';

export async function togglePinWithNotice(pins: PinStore, id: string, hint?: string): Promise<boolean> {
  const r = await pins.togglePin(id, hint);
  if (r.ok) toast({ title: r.pinned ? 'Pinned' : 'Unpinned', duration: 3_000 });
  else toast({ title: r.title, ...(r.description ? { description: r.description } : {}), variant: 'destructive' });
  return r.ok;
}

/** Pins a note to the user's board; a pinned note is unpinned first so it moves to the end. */
export async function pinToBoard(pins: PinStore, note: NostrEvent, repin: boolean): Promise<boolean> {
  if (repin && pins.isPinned(note.id)) {
    const off = await pins.togglePin(note.id);
    if (!off.ok) {
      toast({ title: off.title, ...(off.description ? { description: off.description } : {}), variant: 'destructive' });
      return false;
    }
  }
  const on = await pins.togglePin(note.id);
  if (!on.ok) {
    toast({ title: on.title, ...(on.description ? { description: on.description } : {}), variant: 'destructive' });
    return false;
  }
  toast({ title: pinnedToBoardText(repin), duration: 3_000 });
  return true;
}
