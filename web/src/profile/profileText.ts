// Pure helpers of the profile view, card and editor: names, addresses,
// about-text links, the editor's form and the saved content.
import { nip19 } from 'nostr-tools';
import { z } from 'zod';
import type { NameEntry } from '../storage/nameHistory';

/** An npub cut to its first `head` and last `tail` characters. */
export function shortNpub(pubkey: string, head: number, tail = 8): string {
  let npub: string;
  try {
    npub = nip19.npubEncode(pubkey);
  } catch {
    return pubkey;
  }
  return npub.length <= head + tail ? npub : `${npub.slice(0, head)}...${npub.slice(-tail)}`;
}

/** NIP-05 as shown: without a leading "_@". */
export function nip05Label(nip05: string): string {
  return nip05.startsWith('_@') ? nip05.slice(2) : nip05;
}

function httpUrl(text: string): URL | null {
  try {
    const u = new URL(text.trim());
    return u.protocol === 'http:' || u.protocol === 'https:' ? u : null;
  } catch {
    return null;
  }
}

function hostAndPath(u: URL): string {
  return (u.host + u.pathname).replace(/\/+$/, '');
}

/** The website line of the profile view: host and path up to 40 characters, else the host. Null when not http(s). */
export function viewWebsite(text: string): { href: string | null; label: string } | null {
  const u = httpUrl(text);
  if (u) {
    const full = hostAndPath(u);
    return { href: u.href, label: full.length <= 40 ? full : u.host };
  }
  try {
    new URL(text.trim());
    return null; // another scheme
  } catch {
    return { href: null, label: text.length > 37 ? `${text.slice(0, 37)}...` : text };
  }
}

/** A text cut to 27 characters and "..." when longer than 30 (the card's rule). */
export function cardCut(text: string): string {
  return text.length > 30 ? `${text.slice(0, 27)}...` : text;
}

/** The website line of the profile card. */
export function cardWebsite(text: string): { href: string | null; label: string } | null {
  const u = httpUrl(text);
  if (u) return { href: u.href, label: cardCut(hostAndPath(u)) };
  try {
    new URL(text.trim());
    return null;
  } catch {
    return { href: null, label: cardCut(text) };
  }
}

/** Names of the history that are neither the current display name nor name. */
export function formerNames(history: readonly NameEntry[], current: { display_name?: string; name?: string }): NameEntry[] {
  const now = new Set([current.display_name?.trim(), current.name?.trim()].filter((n): n is string => !!n));
  return history.filter((e) => !now.has(e.name));
}

const dateFmt = (secs: number) => new Date(secs * 1000).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

/** "seen <date>", "<first> – <last>" or "date unknown". */
export function seenDates(entry: NameEntry): string {
  const { firstSeen: a, lastSeen: b } = entry;
  if (!a && !b) return 'date unknown';
  if (!a || !b || dateFmt(a) === dateFmt(b)) return `seen ${dateFmt(a || b)}`;
  return `${dateFmt(a)} – ${dateFmt(b)}`;
}

export type AboutToken = { type: 'text'; text: string } | { type: 'nostr'; code: string; text: string } | { type: 'hashtag'; tag: string; text: string };

// A hashtag is "#", a letter and up to 49 word characters, in any script, not after "#" or a word character.
const ABOUT_PATTERN = /(nostr:)?((?:npub|nprofile|note|nevent|naddr)1[02-9ac-hj-np-z]+)|(?<![#\p{L}\p{M}\p{N}_])#(\p{L}[\p{L}\p{M}\p{N}_]{0,49})/gu;

/** Splits about text into plain text, Nostr codes that decode, and hashtags. */
export function aboutTokens(text: string): AboutToken[] {
  const out: AboutToken[] = [];
  let last = 0;
  const push = (t: string) => {
    if (!t) return;
    const prev = out[out.length - 1];
    if (prev?.type === 'text') prev.text += t;
    else out.push({ type: 'text', text: t });
  };
  for (const m of text.matchAll(ABOUT_PATTERN)) {
    const start = m.index ?? 0;
    push(text.slice(last, start));
    last = start + m[0].length;
    if (m[2]) {
      try {
        nip19.decode(m[2]);
        out.push({ type: 'nostr', code: m[2], text: m[0] });
      } catch {
        push(m[0]);
      }
    } else if (m[3]) {
      out.push({ type: 'hashtag', tag: m[3], text: m[0] });
    }
  }
  push(text.slice(last));
  return out;
}

// ---------------------------------------------------------------- the editor's form

export const PROFILE_TEXT_FIELDS = ['display_name', 'name', 'about', 'picture', 'banner', 'website', 'nip05', 'lud16'] as const;
export type ProfileTextField = (typeof PROFILE_TEXT_FIELDS)[number];
export type ProfileForm = Record<ProfileTextField, string> & { bot: boolean };

/** A field passes when empty, unchanged from the loaded profile (made elsewhere, perhaps), or `ok`. */
const checked = (was: string, ok: (v: string) => boolean, message: string) =>
  z.string().trim().refine((v) => v === '' || v === was.trim() || ok(v), { message });
const isUrl = (v: string) => /^https?:\/\/\S+$/i.test(v);
const isAddress = (v: string) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(v);

/**
 * The form's checks, applied only to what the user edits: a value loaded
 * from the profile as it is (written by another program) never blocks a
 * save. Texts have no length limit of their own.
 */
export function profileFormSchema(initial: ProfileForm) {
  return z.object({
    display_name: z.string(),
    name: z.string(),
    about: z.string(),
    picture: checked(initial.picture, isUrl, 'Enter a valid URL (https://...)'),
    banner: checked(initial.banner, isUrl, 'Enter a valid URL (https://...)'),
    website: checked(initial.website, isUrl, 'Enter a valid URL (https://...)'),
    nip05: checked(initial.nip05, isAddress, 'Enter a valid NIP-05 identifier (name@domain)'),
    lud16: checked(initial.lud16, isAddress, 'Enter a valid lightning address (name@domain)'),
    bot: z.boolean(),
  });
}

/** The form's values from profile metadata (missing text as empty, bot as false). */
export function formFromMetadata(meta: Record<string, unknown> | undefined | null): ProfileForm {
  const form = { bot: meta?.bot === true } as ProfileForm;
  for (const f of PROFILE_TEXT_FIELDS) form[f] = typeof meta?.[f] === 'string' ? (meta[f] as string) : '';
  return form;
}

/** The fields the user changed. */
export function changedFields(initial: ProfileForm, current: ProfileForm): Array<keyof ProfileForm> {
  return ([...PROFILE_TEXT_FIELDS, 'bot'] as Array<keyof ProfileForm>).filter((f) => initial[f] !== current[f]);
}

/**
 * The new kind-0 content: the newest metadata read from the relays with only
 * the changed fields laid over it; empty texts are removed.
 */
export function overlayProfile(current: Record<string, unknown>, initial: ProfileForm, form: ProfileForm): Record<string, unknown> {
  const out: Record<string, unknown> = { ...current };
  for (const f of changedFields(initial, form)) out[f] = typeof form[f] === 'string' ? (form[f] as string).trim() : form[f];
  for (const [k, v] of Object.entries(out)) if (v === '') delete out[k];
  return out;
}

/** Bytes as people read them: " B", whole KB below 1 MiB, else one-decimal MB. */
export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${Math.round(n / 1024)} KB`;
  return `${(n / (1024 * 1024)).toFixed(1)} MB`;
}

// ---------------------------------------------------------------- large images

const MIB = 1024 * 1024;
export const RECOMMENDED_MAX = { avatar: 1.5 * MIB, banner: 4.5 * MIB } as const;
const VIEWER_CAPS = {
  avatar: { small: 250 * 1024, default: 750 * 1024, large: 1.5 * MIB, none: 0 },
  banner: { small: 750 * 1024, default: 2.25 * MIB, large: 4.5 * MIB, none: 0 },
} as const;

export type ImageField = 'avatar' | 'banner';
export type SizeSetting = 'small' | 'default' | 'large' | 'none';

/** The large-image warning for a file, or null when it is within the recommended size. */
export function largeImageNotice(field: ImageField, size: number, setting: SizeSetting): { title: string; lines: string[] } | null {
  const limit = RECOMMENDED_MAX[field];
  if (size <= limit) return null;
  const cap = VIEWER_CAPS[field][setting];
  const blocked = cap > 0 && size > cap;
  return {
    title: `Large ${field} image`,
    lines: [
      `This image is ${formatBytes(size)} (recommended max: ${formatBytes(limit)}).`,
      'Low-bandwidth peers will appreciate a smaller image.',
      `Some Nostr clients won't display large images by default to protect users on slow connections${blocked ? ', including sorvalines at your current size limit settings' : ''}.`,
      'Consider resizing before uploading for the best experience across all clients.',
    ],
  };
}

/** A banner's own height as a whole percentage of its width, or null before it has a size. */
export function measuredBannerPct(width: number, height: number): number | null {
  return width > 0 && height > 0 ? Math.round((height / width) * 100) : null;
}

/** The "Banner height" value: the set percentage, else "Auto" with the measured ratio once known. */
export function bannerHeightLabel(setPct: number, measuredPct: number | null): string {
  if (setPct > 0) return `${setPct}%`;
  return measuredPct === null ? 'Auto' : `Auto (${measuredPct}%)`;
}
