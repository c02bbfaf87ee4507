// The mute list (kind 10000): muted keys are its public "p" tags plus the "p"
// entries of its private part (encrypted to the user). Muting and unmuting
// rewrite it only over a confirmed read of its newest version, one change at a
// time per user (the same rewrite step as the contact list's); a change made
// within 15 s of the last one builds on the list that one published. A mute
// shows once its list is written. Unmuting a key that sits in the private part
// rewrites that part with the scheme that wrote it.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import type { EventTemplate, LatestListProbe, RelayGroup } from '../relay';
import { probeLatestList } from '../relay';
import type { NoticeInput } from '../ui/notices';
import { contactKeys, laterThan, likelyScheme, muteBase, parsePrivateTags } from './followLists';
import type { CryptScheme, ListBase } from './followLists';
import { listRewrites } from './listRewrite';
import { errorText } from '../bridge';

export const MUTE_UNCONFIRMED = 'Could not confirm mute list; mute aborted to avoid data loss';
export const UNMUTE_UNCONFIRMED = 'Could not confirm mute list; unmute aborted to avoid data loss';
export const PRIVATE_NOT_REWRITABLE =
  'They are muted in your private list, which this signer cannot rewrite — they stay muted.';
export const PRIVATE_UNREADABLE =
  'Your private mute list could not be read right now — nothing was changed, so it is not lost. Try again in a moment.';

/** How long the list a change published stays the base of the next change. */
export const MUTE_BASE_REUSE_MS = 15_000;

const rewrites = listRewrites(MUTE_BASE_REUSE_MS);

/** Forgets remembered bases and queues (tests). */
export function resetMuteState(): void {
  rewrites.clear();
}

export interface PrivatePart {
  tags: string[][];
  scheme: CryptScheme;
}

type Crypt = { encrypt(pubkey: string, text: string): Promise<string>; decrypt(pubkey: string, text: string): Promise<string> };

function crypt(signer: NostrSigner, scheme: CryptScheme): Crypt | undefined {
  return scheme === 'nip44' ? signer.nip44 : signer.nip04;
}

/** Decrypts a private part to the user: NIP-44 first, NIP-04 as fallback; null when none reads. */
export async function readPrivatePart(signer: NostrSigner, pubkey: string, content: string): Promise<PrivatePart | null> {
  if (!content) return null;
  const first = likelyScheme(content);
  const order: CryptScheme[] = first === 'nip44' ? ['nip44', 'nip04'] : ['nip04', 'nip44'];
  for (const scheme of order) {
    const c = crypt(signer, scheme);
    if (!c) continue;
    try {
      const tags = parsePrivateTags(await c.decrypt(pubkey, content));
      if (tags) return { tags, scheme };
    } catch {
      // try the other scheme
    }
  }
  return null;
}

/** The muted keys of a list: public ones, then private ones not already listed. */
export function mutedKeys(event: Pick<NostrEvent, 'tags'> | null, priv: PrivatePart | null): string[] {
  const keys = contactKeys(event?.tags ?? []).keys;
  for (const k of contactKeys(priv?.tags ?? []).keys) if (!keys.includes(k)) keys.push(k);
  return keys;
}

export interface MuteDeps {
  pool: Pick<RelayGroup, 'req'>;
  user: { pubkey: string; signer: NostrSigner } | null;
  publish(template: EventTemplate): Promise<NostrEvent>;
  /** The newest mute list the page holds. */
  cached(): NostrEvent | null;
  /** Takes the list just published. */
  store(event: NostrEvent): void;
  probe?: (kind: number, pubkey: string) => Promise<LatestListProbe>;
  now?: () => number;
}

export type MuteResult = { ok: true; notice: NoticeInput } | { ok: false; notice: NoticeInput };

function failed(title: string, err: unknown): MuteResult {
  return {
    ok: false,
    notice: { title, description: errorText(err), variant: 'destructive' },
  };
}

export async function changeMute(deps: MuteDeps, action: 'mute' | 'unmute', key: string): Promise<MuteResult> {
  const failTitle = action === 'mute' ? 'Mute failed' : 'Unmute failed';
  const user = deps.user;
  if (!user) return failed(failTitle, new Error('Not signed in'));
  const probe = deps.probe ?? ((kind: number, pk: string) => probeLatestList(deps.pool, kind, pk));
  const now = deps.now ?? Date.now;
  const change = action === 'mute' ? { add: key } : { remove: key };
  return rewrites.run(`kind10000:${user.pubkey}`, change, now, async (turn): Promise<MuteResult> => {
    try {
      const base: ListBase | null = turn.remembered() ?? muteBase(await probe(10000, user.pubkey), deps.cached());
      if (!base) throw new Error(action === 'mute' ? MUTE_UNCONFIRMED : UNMUTE_UNCONFIRMED);
      const publish = async (tags: string[][], content: string) => {
        const createdAt = laterThan(base, now());
        const event = await deps.publish({ kind: 10000, tags, content, created_at: createdAt });
        turn.remember({ tags: event.tags.map((t) => [...t]), content: event.content, createdAt: event.created_at });
        deps.store(event);
      };

      if (action === 'mute') {
        const done = { ok: true as const, notice: { title: 'Muted', description: 'Mute list updated on relays — their notes are hidden now' } };
        if (base.tags.some((t) => t[0] === 'p' && t[1] === key)) return done;
        await publish([...base.tags, ['p', key]], base.content);
        return done;
      }

      const tags = base.tags.filter((t) => !(t[0] === 'p' && t[1] === key));
      let content = base.content;
      const priv = await readPrivatePart(user.signer, user.pubkey, base.content);
      // A private part that does not read now may hold this key: rewriting
      // around it could not take the key out, so nothing is published.
      if (base.content && !priv) return { ok: false, notice: { title: failTitle, description: PRIVATE_UNREADABLE, variant: 'destructive' } };
      if (priv && priv.tags.some((t) => t[0] === 'p' && t[1] === key)) {
        const c = crypt(user.signer, priv.scheme);
        const kept = priv.tags.filter((t) => !(t[0] === 'p' && t[1] === key));
        try {
          if (!c) throw new Error('no scheme');
          content = await c.encrypt(user.pubkey, JSON.stringify(kept));
        } catch {
          return { ok: false, notice: { title: failTitle, description: PRIVATE_NOT_REWRITABLE, variant: 'destructive' } };
        }
      }
      await publish(tags, content);
      return { ok: true, notice: { title: 'Unmuted', description: 'Mute list updated on relays — their notes will reappear' } };
    } catch (err) {
      return failed(failTitle, err);
    }
  });
}
