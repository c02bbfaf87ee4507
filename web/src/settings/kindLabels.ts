// Names of event kinds on the signing screen.
export const KIND_LABELS: Readonly<Record<number, string>> = {
  0: 'Profile update',
  1: 'New note / post',
  3: 'Contacts / follows',
  4: 'Encrypted DM (legacy)',
  5: 'Delete note',
  6: 'Repost',
  7: 'Reaction (like)',
  16: 'Generic repost',
  20: 'Picture',
  21: 'Video',
  54: 'Podcast episode',
  62: 'Request to vanish (delete account)',
  1059: 'Gift-wrapped DM',
  1063: 'File metadata',
  1068: 'Poll',
  1111: 'Comment',
  1222: 'Voice message',
  1617: 'Git patch',
  1618: 'Git pull request',
  1619: 'Git pull-request update',
  1621: 'Git issue',
  1630: 'Git status — open',
  1631: 'Git status — merged / applied',
  1632: 'Git status — closed',
  1633: 'Git status — draft',
  6969: 'Zap poll',
  9734: 'Zap / payment',
  9735: 'Zap receipt',
  9802: 'Highlight',
  10000: 'Mute list',
  10001: 'Pin list',
  10002: 'Relay list',
  10050: 'DM relay list',
  22242: 'Relay authentication (login)',
  23194: 'NWC wallet request',
  24133: 'NIP-46 connect handshake',
  24242: 'Blossom file-server auth (upload)',
  27235: 'HTTP auth (NIP-98 — file servers, media)',
  30023: 'Long-form article',
  30078: 'App data',
  30311: 'Live stream',
  30402: 'Classified listing',
  30403: 'Listing draft',
  30617: 'Git repository',
  30618: 'Git repository state',
  31922: 'Calendar event (date)',
  31923: 'Calendar event (time)',
  31924: 'Calendar',
  31925: 'Calendar RSVP',
  35571: 'Contact request',
  35572: 'Contact approval',
  36669: 'Gratitude note',
};

export function kindLabel(kind: number): string {
  return Object.hasOwn(KIND_LABELS, kind) ? (KIND_LABELS[kind] as string) : `Kind ${kind} (custom)`;
}

/** One entry of the native recent-signing log, read defensively. */
export interface RecentSigned {
  kind: number;
  at: number | null;
  preview: string;
}

export function readRecentSigned(entry: Record<string, unknown>): RecentSigned {
  const kind = typeof entry.kind === 'number' && Number.isInteger(entry.kind) ? entry.kind : -1;
  const at = typeof entry.at === 'number' && Number.isFinite(entry.at) ? entry.at : null;
  const preview = typeof entry.preview === 'string' ? entry.preview.replace(/\s+/g, ' ') : '';
  return { kind, at, preview };
}
