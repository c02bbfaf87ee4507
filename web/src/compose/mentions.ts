// Mention autocomplete: the trigger, candidate matching and the list's place.
import { nip19 } from 'nostr-tools';

/** "@" and a word without blanks or "@", at the start of the text or after white space, ending at the caret. */
export const MENTION_TRIGGER = /(?:^|\s)@([^\s@]*)$/u;

/** The typed word after "@" when the autocomplete should open, else null. */
export function mentionQuery(textBeforeCaret: string): string | null {
  const m = MENTION_TRIGGER.exec(textBeforeCaret);
  return m ? (m[1] ?? '') : null;
}

export interface MentionCandidate {
  pubkey: string;
  name: string;
  aliases: readonly string[];
}

/** A typed npub, nprofile (with or without "nostr:") or 64-hex key: that key and its label. */
export function directMention(query: string): { pubkey: string; label: string } | null {
  const q = query.replace(/^nostr:/i, '');
  if (/^[0-9a-f]{64}$/i.test(q)) return { pubkey: q.toLowerCase(), label: `Mention ${q.slice(0, 12)}…` };
  if (!/^(npub|nprofile)1/i.test(q)) return null;
  try {
    const d = nip19.decode(q.toLowerCase());
    const pubkey = d.type === 'npub' ? d.data : d.type === 'nprofile' ? d.data.pubkey : null;
    return pubkey ? { pubkey, label: `Mention ${q.slice(0, 14)}…` } : null;
  } catch {
    return null;
  }
}

export const MAX_CANDIDATES = 8;

/** Candidates whose name or an alias contains the query, or whose key starts with it (case-insensitive); at most 8. */
export function matchCandidates(all: readonly MentionCandidate[], query: string): MentionCandidate[] {
  const q = query.toLowerCase();
  const out: MentionCandidate[] = [];
  const seen = new Set<string>();
  for (const c of all) {
    if (out.length >= MAX_CANDIDATES) break;
    if (seen.has(c.pubkey)) continue;
    const hit =
      c.name.toLowerCase().includes(q) ||
      c.pubkey.startsWith(q) ||
      c.aliases.some((a) => a.toLowerCase().includes(q));
    if (!hit) continue;
    seen.add(c.pubkey);
    out.push(c);
  }
  return out;
}

/** The mention's code: an nprofile with up to 2 known write relays, else the npub. */
export function mentionCode(pubkey: string, writeRelays: readonly string[]): string {
  const relays = writeRelays.filter((r) => /^wss?:\/\//i.test(r)).slice(0, 2);
  return relays.length ? nip19.nprofileEncode({ pubkey, relays }) : nip19.npubEncode(pubkey);
}

/** Replaces the "@word" that ends at `caret` with "@name ", answering the new text and caret. */
export function applyMention(text: string, caret: number, name: string): { text: string; caret: number } {
  const before = text.slice(0, caret);
  const at = before.lastIndexOf('@');
  if (at < 0) return { text, caret };
  const insert = `@${name} `;
  return { text: text.slice(0, at) + insert + text.slice(caret), caret: at + insert.length };
}

export interface Box {
  left: number;
  top: number;
  bottom: number;
}

/** Where the list floats: below the caret when 140 px remain or below is roomier, sizes clamped, 8 px inside. */
export function mentionListPlace(
  caret: Box,
  fieldWidth: number,
  win: { width: number; height: number },
  wanted: number,
): { left: number; top: number; width: number; height: number; below: boolean } {
  const margin = 8;
  const spaceBelow = win.height - caret.bottom - margin;
  const spaceAbove = caret.top - margin;
  const below = spaceBelow >= 140 || spaceBelow > spaceAbove;
  const room = below ? spaceBelow : spaceAbove;
  const height = Math.max(96, Math.min(224, Math.min(wanted, room)));
  const width = Math.max(160, Math.min(320, fieldWidth));
  const left = Math.max(margin, Math.min(caret.left, win.width - width - margin));
  const rawTop = below ? caret.bottom : caret.top - height;
  const top = Math.max(margin, Math.min(rawTop, win.height - height - margin));
  return { left, top, width, height, below };
}
