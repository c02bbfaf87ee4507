// Whether a profile's NIP-05 address points back to its key: the address's
// domain is asked over https (no redirects, public hosts only, nothing while
// the proxy rule refuses traffic) for the name's key.
import { useQuery } from '@tanstack/react-query';
import { isBlockedHost } from '../relay/relayUrl';
import { webviewUnprotected } from '../relay';
import { nip05Lookup } from '../social';

export type Nip05Status = 'verified' | 'mismatch' | 'unchecked';

const HEX64 = /^[0-9a-f]{64}$/;
const NAME = /^[a-z0-9._-]+$/;
const DOMAIN = /^[a-z0-9-]+(\.[a-z0-9-]+)+$/;
const FRESH_MS = 60 * 60_000;

/** The name and domain of a NIP-05 address ("name@domain"; a bare domain means "_"), lower-cased, or null. */
export function nip05Address(text: unknown): { name: string; domain: string } | null {
  if (typeof text !== 'string') return null;
  const t = text.trim().toLowerCase();
  const at = t.lastIndexOf('@');
  const name = at < 0 ? '_' : t.slice(0, at);
  const domain = at < 0 ? t : t.slice(at + 1);
  if (!NAME.test(name) || !DOMAIN.test(domain) || isBlockedHost(domain)) return null;
  return { name, domain };
}

export interface Nip05Deps {
  fetch?: typeof fetch;
  unprotected?: () => Promise<boolean>;
}

/**
 * "verified" when the domain names `pubkey` for the address, "mismatch" when
 * it answers with another key or none, "unchecked" when it could not be asked.
 */
export async function checkNip05(nip05: unknown, pubkey: string, deps: Nip05Deps = {}): Promise<Nip05Status> {
  const address = nip05Address(nip05);
  if (!address || !HEX64.test(pubkey)) return 'unchecked';
  if (await (deps.unprotected ?? webviewUnprotected)().catch(() => true)) return 'unchecked';
  let key: string | null;
  try {
    key = await nip05Lookup(address.name, address.domain, deps.fetch ?? ((input, init) => fetch(input, init)));
  } catch {
    return 'unchecked';
  }
  return key?.toLowerCase() === pubkey ? 'verified' : 'mismatch';
}

/** The check of `nip05` for `pubkey`; undefined while running or without an address. */
export function useNip05Status(nip05: unknown, pubkey: string): Nip05Status | undefined {
  const address = nip05Address(nip05);
  const key = address ? `${address.name}@${address.domain}` : '';
  const q = useQuery({
    queryKey: ['nip05', key, pubkey],
    enabled: !!address,
    staleTime: FRESH_MS,
    retry: false,
    queryFn: () => checkNip05(key, pubkey),
  });
  return address ? q.data : undefined;
}

export const NIP05_TEXTS: Record<Nip05Status, string> = {
  verified: 'Verified — this address points to this account',
  mismatch: 'This address does not point to this account',
  unchecked: 'Could not check this address',
};
