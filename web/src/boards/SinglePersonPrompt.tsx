// The once-per-session prompt of a board that holds only one person: such a
// board is better read as that person's own tab.
import { useReducer } from 'react';
import { Button } from '../ui/input';
import type { Board } from './record';
import { effectiveScope } from './record';

const dismissed = new Set<string>();

/** A board of scope "some-follows" with exactly one person and nothing else. */
export function isSinglePersonBoard(b: Board): boolean {
  return (
    effectiveScope(b) === 'some-follows' &&
    b.pubkeys.length === 1 &&
    !(b.kinds?.length ?? 0) &&
    !b.hashtags.length &&
    !b.relays.length &&
    !b.rssUrls.length
  );
}

export function SinglePersonPrompt({ board, onOpenPerson, onEdit }: { board: Board; onOpenPerson: () => void; onEdit: () => void }) {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  if (!isSinglePersonBoard(board) || dismissed.has(board.id)) return null;
  const close = () => {
    dismissed.add(board.id);
    rerender();
  };
  return (
    <div className="grid gap-2 rounded-lg border border-accent/40 bg-accent/5 px-3 py-2 text-sm" data-single-person-prompt="">
      <p>Custom sorvalines need more than just one npub as a source. Do you want to just open this npub&apos;s sorvaline instead?</p>
      <div className="flex flex-wrap gap-2">
        <Button
          size="sm"
          onClick={() => {
            close();
            onOpenPerson();
          }}
        >
          Open this npub&apos;s sorvaline
        </Button>
        <Button
          size="sm"
          variant="outline"
          onClick={() => {
            close();
            onEdit();
          }}
        >
          Add more sources
        </Button>
        <Button size="sm" variant="ghost" onClick={close}>
          Dismiss
        </Button>
      </div>
    </div>
  );
}

