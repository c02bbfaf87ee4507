// What the page at "/:nip19" shows for its path segment. An nsec is
// recognised by its prefix alone and never decoded.
import { nip19 } from 'nostr-tools';

export const NIP19_PREFIXES = ['npub1', 'note1', 'nprofile1', 'nevent1', 'naddr1', 'nsec1'] as const;

export type Nip19View =
  | { view: 'private-key' }
  | { view: 'not-found' }
  | { view: 'invalid' }
  | { view: 'profile'; pubkey: string }
  | { view: 'event'; id: string; relays: string[]; author?: string }
  | { view: 'address'; kind: number; pubkey: string; identifier: string; relays: string[] }
  | { view: 'unsupported'; type: string };

type Decode = (code: string) => { type: string; data: unknown };

export function nip19View(param: string | undefined, decode: Decode = nip19.decode as Decode): Nip19View {
  const p = param ?? '';
  if (p.startsWith('nsec1')) return { view: 'private-key' };
  if (!p || !NIP19_PREFIXES.some((prefix) => p.startsWith(prefix))) return { view: 'not-found' };
  let decoded: { type: string; data: unknown };
  try {
    decoded = decode(p);
  } catch {
    return { view: 'invalid' };
  }
  switch (decoded.type) {
    case 'npub':
      return { view: 'profile', pubkey: decoded.data as string };
    case 'nprofile':
      return { view: 'profile', pubkey: (decoded.data as nip19.ProfilePointer).pubkey };
    case 'note':
      return { view: 'event', id: decoded.data as string, relays: [] };
    case 'nevent': {
      const ptr = decoded.data as nip19.EventPointer;
      return { view: 'event', id: ptr.id, relays: ptr.relays ?? [], ...(ptr.author ? { author: ptr.author } : {}) };
    }
    case 'naddr': {
      const ptr = decoded.data as nip19.AddressPointer;
      return {
        view: 'address',
        kind: ptr.kind,
        pubkey: ptr.pubkey,
        identifier: ptr.identifier,
        relays: ptr.relays ?? [],
      };
    }
    default:
      return { view: 'unsupported', type: decoded.type };
  }
}

/** Query keys of the page's two fetches. */
export function eventQueryKey(id: string, relays: readonly string[], author?: string): string[] {
  return ['event', id, relays.join(','), author ?? ''];
}

export function addressQueryKey(kind: number, pubkey: string, identifier: string): (string | number)[] {
  return ['naddr', kind, pubkey, identifier];
}

export const ADDRESS_QUERY_TIMEOUT_MS = 5_000;
