// "@name" for a profile code or key; a click opens the profile view.
import { Link } from 'react-router';
import { nip19 } from 'nostr-tools';
import { useAuthor } from '../../relay';
import { pseudonym } from '../../notes/names';

/** The key of an npub, nprofile or 64-hex text, or null. */
export function mentionKey(code: string): string | null {
  if (/^[0-9a-f]{64}$/i.test(code)) return code.toLowerCase();
  try {
    const d = nip19.decode(code);
    if (d.type === 'npub') return d.data;
    if (d.type === 'nprofile') return d.data.pubkey;
  } catch {
    // not a profile code
  }
  return null;
}

/** display_name, else name, else the NIP-05 local part (not "_"); undefined when none. */
export function profileName(meta: { display_name?: unknown; name?: unknown; nip05?: unknown } | undefined): string | undefined {
  if (!meta) return undefined;
  for (const v of [meta.display_name, meta.name]) if (typeof v === 'string' && v.trim()) return v.trim();
  if (typeof meta.nip05 === 'string') {
    const local = meta.nip05.split('@')[0]?.trim();
    if (local && local !== '_' && meta.nip05.includes('@')) return local;
  }
  return undefined;
}

export function MentionChip({ code }: { code: string }) {
  const pubkey = mentionKey(code);
  const author = useAuthor(pubkey ?? undefined);
  if (!pubkey) return null;
  if (author.isLoading) return <span className="inline-block h-4 w-16 animate-pulse rounded bg-surface-2 align-middle" data-mention-loading />;
  const name = profileName(author.data?.metadata as Record<string, unknown> | undefined);
  return (
    <Link
      to={`/${nip19.npubEncode(pubkey)}`}
      className={name ? 'font-medium text-accent' : 'text-muted'}
      onClick={(e) => e.stopPropagation()}
      data-mention
    >
      @{name ?? pseudonym(pubkey)}
    </Link>
  );
}
