// Mention autocomplete over a text field: the user and their follows as candidates.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useMemo, useRef, useState } from 'react';
import type { KeyboardEvent, RefObject } from 'react';
import { pseudonym } from '../cards';
import { getWriteRelays, useNostr } from '../relay';
import { getCachedMetadataSync, getProfileNameHistory, idbGetSync, idbSetSync } from '../storage';
import { applyMention, directMention, matchCandidates, mentionCode, mentionQuery, type MentionCandidate } from './mentions';
import { prefetchAuthors } from '../feed/prefetch';
import type { MentionLink } from './types';

export const MENTION_CONSENT_KEY = 'sorvaline:mention-profile-fetch';
export type MentionConsent = 'ask' | 'always' | 'never';
const CONTACTS_TIMEOUT_MS = 8_000;
const ASK_ABOVE = 300;

function nameOf(pubkey: string, self: boolean): { name: string; aliases: string[] } {
  const m = getCachedMetadataSync(pubkey);
  const history = (getProfileNameHistory()[pubkey] ?? []).map((e) => e.name);
  const name =
    m?.display_name?.trim() || m?.name?.trim() || (self ? '' : m?.nip05?.trim()) || history[0] || (self ? 'me' : pseudonym(pubkey));
  return { name, aliases: history.filter((h) => h !== name) };
}

export function useMentions(text: string, setText: (t: string) => void, field: RefObject<HTMLTextAreaElement | null>) {
  const { pool, user } = useNostr();
  const me = user?.pubkey ?? null;
  const [caret, setCaret] = useState(0);
  const [closed, setClosed] = useState(false);
  const [highlighted, setHighlighted] = useState(0);
  const [links, setLinks] = useState<MentionLink[]>([]);
  const [loading, setLoading] = useState<{ done: number; total: number } | null>(null);
  const [tried] = useState(() => new Set<string>());
  const [consent, setConsentState] = useState<MentionConsent>(() => {
    const v = idbGetSync(MENTION_CONSENT_KEY);
    return v === 'always' || v === 'never' ? v : 'ask';
  });
  const [, bump] = useState(0);
  const running = useRef(false);

  const follows = useQuery({
    queryKey: ['mention-follows', me ?? ''],
    enabled: !!me,
    staleTime: 600_000,
    queryFn: async () => {
      const events = await pool.query([{ kinds: [3], authors: [me!], limit: 1 }], { signal: AbortSignal.timeout(CONTACTS_TIMEOUT_MS) });
      const newest = events.sort((a, b) => b.created_at - a.created_at)[0];
      return [...new Set((newest?.tags ?? []).filter((t) => t[0] === 'p' && /^[0-9a-f]{64}$/.test(t[1] ?? '')).map((t) => t[1]!))];
    },
  });

  const query = useMemo(() => mentionQuery(text.slice(0, caret)), [text, caret]);
  const open = query !== null && !closed;

  const candidates = useMemo<MentionCandidate[]>(() => {
    if (query === null) return [];
    const direct = directMention(query);
    if (direct) return [{ pubkey: direct.pubkey, name: direct.label, aliases: [] }];
    const all: MentionCandidate[] = [];
    if (me) all.push({ pubkey: me, ...nameOf(me, true) });
    for (const pk of follows.data ?? []) if (pk !== me) all.push({ pubkey: pk, ...nameOf(pk, false) });
    return matchCandidates(all, query);
    // `bump` re-reads names after a load.
  }, [query, me, follows.data, loading]); // eslint-disable-line react-hooks/exhaustive-deps

  const missing = useMemo(
    () => (follows.data ?? []).filter((pk) => !getCachedMetadataSync(pk) && !tried.has(pk)),
    [follows.data, tried, loading], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const loadProfiles = useCallback(async () => {
    if (running.current || missing.length === 0) return;
    running.current = true;
    const total = missing.length;
    let done = 0;
    setLoading({ done, total });
    try {
      for (let i = 0; i < missing.length; i += 100) {
        const batch = missing.slice(i, i + 100);
        for (const k of batch) tried.add(k);
        await prefetchAuthors(pool, batch).catch(() => 0);
        done += batch.length;
        setLoading({ done, total });
      }
    } finally {
      running.current = false;
      setLoading(null);
      bump((n) => n + 1);
    }
  }, [missing, pool, tried]);

  const setConsent = (c: MentionConsent) => {
    setConsentState(c);
    idbSetSync(MENTION_CONSENT_KEY, c);
  };

  /** Whether the list should first ask before loading many names. */
  const askToLoad = open && consent === 'ask' && missing.length > ASK_ABOVE && !loading;
  if (open && !askToLoad && consent !== 'never' && missing.length > 0 && !running.current && !loading) void loadProfiles();

  const select = (c: MentionCandidate) => {
    const direct = directMention(query ?? '');
    const name = direct ? (query ?? '').replace(/^nostr:/i, '') : c.name;
    const r = applyMention(text, caret, name);
    setText(r.text);
    setLinks((ls) => [...ls.filter((l) => l.token !== `@${name}`), { token: `@${name}`, code: mentionCode(c.pubkey, getWriteRelays(c.pubkey)), pubkey: c.pubkey }]);
    setCaret(r.caret);
    requestAnimationFrame(() => field.current?.setSelectionRange(r.caret, r.caret));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (!open || candidates.length === 0) return false;
    if (e.key === 'ArrowDown') setHighlighted((h) => (h + 1) % candidates.length);
    else if (e.key === 'ArrowUp') setHighlighted((h) => (h - 1 + candidates.length) % candidates.length);
    else if (e.key === 'Enter' || e.key === 'Tab') select(candidates[Math.min(highlighted, candidates.length - 1)]!);
    else if (e.key === 'Escape') setClosed(true);
    else return false;
    e.preventDefault();
    return true;
  };

  const onCaret = (pos: number) => {
    setCaret(pos);
    setClosed(false);
    setHighlighted(0);
  };

  return {
    open,
    candidates,
    mentionedKeys: links.map((l) => l.pubkey),
    links,
    setLinks,
    onKeyDown,
    onCaret,
    select,
    highlighted,
    consent,
    setConsent,
    askToLoad,
    missingCount: missing.length,
    loading,
    loadProfiles,
  };
}
