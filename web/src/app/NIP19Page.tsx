// The page for a NIP-19 identifier in the address ("/npub1…", "/nevent1…").
import { useLayoutEffect, useMemo, type ReactNode } from 'react';
import { Link, useParams } from 'react-router';
import { useQuery } from '@tanstack/react-query';
import { Alert, AlertTriangle, Skeleton } from '../ui/input';
import {
  ADDRESS_QUERY_TIMEOUT_MS,
  addressQueryKey,
  eventQueryKey,
  nip19View,
  type Nip19View,
} from './nip19Route';
import { TopBar } from './TopBar';
import { NoteCard, ProfilePanel, useFetchNoteById, useQueryFirstEvent, useReplyParents } from './seams';

function Frame({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-screen flex-col">
      <TopBar />
      <main className="mx-auto grid w-full max-w-2xl gap-4 px-3 py-6 sm:px-4">{children}</main>
    </div>
  );
}

function HomeLink() {
  return (
    <Link to="/" className="font-medium text-accent underline-offset-4 hover:underline">
      Go home
    </Link>
  );
}

function Placeholders({ count }: { count: number }) {
  return (
    <div className="grid gap-3" aria-busy="true">
      {Array.from({ length: count }, (_, i) => (
        <Skeleton key={i} className="h-24" />
      ))}
    </div>
  );
}

function PrivateKeyWarning() {
  useLayoutEffect(() => {
    try {
      window.history.replaceState(window.history.state, '', '/');
    } catch {
      // the address stays; nothing else to do
    }
  }, []);
  return (
    <Alert variant="destructive" icon={<AlertTriangle />} title="That is a PRIVATE key — treat it as compromised">
      <p>
        An <code className="rounded bg-destructive/10 px-1 font-mono">nsec</code> is the secret key to a Nostr
        identity, not a link. This one has been in a URL, so assume it is already in your browser history, in every
        extension that can read the address bar, and in the server logs of anywhere that link came from.
      </p>
      <p>
        <strong>Anyone holding it can post as you, forever. It cannot be changed or revoked.</strong> If it is your
        key, generate a new identity and stop using this one. If someone sent it to you, they made a serious mistake
        — tell them.
      </p>
      <p>
        We have not decoded it, stored it, or sent it anywhere. <HomeLink />
      </p>
    </Alert>
  );
}

function ProfileView({ pubkey }: { pubkey: string }) {
  return (
    <div className="overflow-hidden rounded-lg border border-border bg-surface">
      <ProfilePanel pubkey={pubkey} />
    </div>
  );
}

function EventView({ id, relays, author }: { id: string; relays: string[]; author?: string }) {
  const fetchNoteById = useFetchNoteById();
  const query = useQuery({
    queryKey: eventQueryKey(id, relays, author),
    queryFn: ({ signal }) => fetchNoteById({ id, relays, ...(author ? { author } : {}), signal }),
  });
  const note = query.data;
  const parents = useReplyParents(useMemo(() => (note ? [note] : []), [note]));
  if (query.isPending) return <Placeholders count={3} />;
  if (note) return <NoteCard note={note} parentNote={parents.get(note.id)} forceExpanded />;
  return (
    <Alert variant="destructive" title="Event Not Found">
      <p>The requested event could not be found on connected relays</p>
    </Alert>
  );
}

function AddressView({ kind, pubkey, identifier }: { kind: number; pubkey: string; identifier: string }) {
  const queryFirstEvent = useQueryFirstEvent();
  const query = useQuery({
    queryKey: addressQueryKey(kind, pubkey, identifier),
    queryFn: ({ signal }) =>
      queryFirstEvent(
        { kinds: [kind], authors: [pubkey], '#d': [identifier] },
        { signal, timeoutMs: ADDRESS_QUERY_TIMEOUT_MS },
      ),
  });
  if (query.isPending) return <Placeholders count={3} />;
  if (query.data) return <NoteCard note={query.data} forceExpanded />;
  return (
    <Alert variant="destructive" title="Content Not Found">
      <p>The requested resource could not be found on connected relays</p>
    </Alert>
  );
}

function Body({ view }: { view: Nip19View }) {
  switch (view.view) {
    case 'private-key':
      return <PrivateKeyWarning />;
    case 'not-found':
      return (
        <Alert title="Page Not Found">
          <p>
            The requested page does not exist. <HomeLink />
          </p>
        </Alert>
      );
    case 'invalid':
      return (
        <Alert variant="destructive" title="Invalid Identifier">
          <p>The provided NIP-19 identifier is invalid or unsupported</p>
        </Alert>
      );
    case 'profile':
      return <ProfileView pubkey={view.pubkey} />;
    case 'event':
      return <EventView id={view.id} relays={view.relays} {...(view.author ? { author: view.author } : {})} />;
    case 'address':
      return <AddressView kind={view.kind} pubkey={view.pubkey} identifier={view.identifier} />;
    case 'unsupported':
      return (
        <Alert variant="destructive" title="Unsupported Type">
          <p>{view.type} identifiers are not currently supported</p>
        </Alert>
      );
  }
}

export default function NIP19Page() {
  const { nip19 } = useParams();
  return (
    <Frame>
      <Body view={nip19View(nip19)} />
    </Frame>
  );
}
