// "Find someone by npub or name…": a key opens that profile at once; two or
// more other characters are searched on the search relay after a pause.
import { useEffect, useRef, useState } from 'react';
import { Avatar } from '../cards';
import { useNostr } from '../relay';
import { TextInput } from '../ui/input';
import { PEOPLE_SEARCH_DELAY_MS } from './constants';
import { NSEC_TEXT, peopleInput } from './onboarding';
import { searchPeople } from './people';
import type { PersonHit } from './people';
import { poolRead } from './run';
import { errorText } from '../bridge';

export function PeopleSearch({ onOpen }: { onOpen(pubkey: string): void }) {
  const { pool } = useNostr();
  const [text, setText] = useState('');
  const [hits, setHits] = useState<PersonHit[]>([]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const seq = useRef(0);

  useEffect(() => {
    const what = peopleInput(text);
    const mine = ++seq.current;
    setError('');
    if (what.kind === 'refused') {
      setHits([]);
      setBusy(false);
      setError(NSEC_TEXT);
      return;
    }
    if (what.kind === 'open') {
      setHits([]);
      onOpen(what.pubkey);
      return;
    }
    if (what.kind === 'none') {
      setHits([]);
      setBusy(false);
      return;
    }
    const t = setTimeout(() => {
      setBusy(true);
      searchPeople(poolRead(pool), what.text)
        .then((found) => mine === seq.current && setHits(found))
        .catch((err: unknown) => mine === seq.current && setError(errorText(err)))
        .finally(() => mine === seq.current && setBusy(false));
    }, PEOPLE_SEARCH_DELAY_MS);
    return () => clearTimeout(t);
    // onOpen is a fresh function on every render of the parent
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, pool]);

  return (
    <div className="grid gap-1" data-people-search="">
      <TextInput placeholder="Find someone by npub or name…" value={text} onChange={(e) => setText(e.target.value)} aria-label="Find someone by npub or name" />
      {error && (
        <p className="text-xs text-destructive" role="alert">
          {error}
        </p>
      )}
      {busy && <p className="text-xs text-muted">Searching…</p>}
      {hits.length > 0 && (
        <ul className="grid gap-1 rounded-md border border-border bg-surface p-1">
          {hits.map((h) => (
            <li key={h.pubkey}>
              <button type="button" className="flex w-full items-center gap-2 rounded px-2 py-1 text-left hover:bg-surface-2" onClick={() => onOpen(h.pubkey)} data-person={h.pubkey}>
                <Avatar src={h.picture || undefined} name={h.name} className="size-7 shrink-0" />
                <span className="grid min-w-0">
                  <span className="truncate font-medium">{h.name || h.pubkey.slice(0, 12)}</span>
                  {h.about && <span className="truncate text-xs text-muted">{h.about}</span>}
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
