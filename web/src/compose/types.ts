// The shapes the composer works with.
import type { NostrEvent } from 'nostr-tools';

/** One uploaded file as the composer keeps it. */
export interface UploadedMedia {
  url: string;
  sha256?: string;
  mime?: string;
  fallbacks: string[];
}

/** A chosen mention: the token typed into the text and the code it becomes. */
export interface MentionLink {
  /** "@" followed by the chosen name. */
  token: string;
  /** An nprofile or npub code (without "nostr:"). */
  code: string;
  pubkey: string;
}

export type PollGate = 'anyone' | 'follows' | 'followers' | 'both';

/** The poll editor's state. */
export interface PollDraft {
  options: string[];
  choice: 'single' | 'multiple';
  mode: 'regular' | 'zap';
  minSats: string;
  maxSats: string;
  consensus: string;
  gate: PollGate;
  recipients: string[];
  /** The end as a local date and time ("YYYY-MM-DDTHH:mm"), or empty. */
  endsAt: string;
}

/** A fresh poll editor; zap-poll votes go to the user until changed. */
export function emptyPollDraft(user?: string): PollDraft {
  return {
    options: ['', ''],
    choice: 'single',
    mode: 'regular',
    minSats: '21',
    maxSats: '',
    consensus: '',
    gate: 'anyone',
    recipients: user ? [user] : [],
    endsAt: '',
  };
}

export interface EventTemplate {
  kind: number;
  content: string;
  tags: string[][];
  created_at?: number;
}

export type { NostrEvent };
