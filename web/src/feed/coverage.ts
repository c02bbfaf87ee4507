// The coverage record of one feed source: how far back relays were read,
// how far the held notes were shown and examined, and what remains pending.
import { feedHash } from '../storage/caches';
import { isCursor, laterCursor, windowStartCursor } from './cursor';
import type { Cursor } from './cursor';

export interface TimeRange {
  since: number;
  until: number;
}

export interface Coverage {
  version: 2;
  floor: number;
  ceiling: number;
  reveal: Cursor;
  scan: Cursor;
  exhausted: boolean;
  pendingOlder: TimeRange | null;
  /** A range of newer notes that a bounded load-newer could not fill yet. */
  pendingNewer: TimeRange | null;
  scopeSig: string;
  relaysAnswered: number;
  relaysTotal: number;
}

const isRange = (v: unknown): v is TimeRange =>
  !!v && typeof v === 'object' && typeof (v as TimeRange).since === 'number' && typeof (v as TimeRange).until === 'number';

/** Reads a stored record; anything that is not a version-2 coverage is null. */
export function readCoverage(v: unknown): Coverage | null {
  if (!v || typeof v !== 'object') return null;
  const r = v as Record<string, unknown>;
  if (r.version !== 2 || typeof r.floor !== 'number' || typeof r.ceiling !== 'number') return null;
  if (!isCursor(r.reveal) || !isCursor(r.scan) || typeof r.scopeSig !== 'string') return null;
  return {
    version: 2,
    floor: r.floor,
    ceiling: r.ceiling,
    reveal: r.reveal,
    scan: laterCursor(r.scan, r.reveal),
    exhausted: r.exhausted === true,
    pendingOlder: isRange(r.pendingOlder) ? r.pendingOlder : null,
    pendingNewer: isRange(r.pendingNewer) ? r.pendingNewer : null,
    scopeSig: r.scopeSig,
    relaysAnswered: 0,
    relaysTotal: 0,
  };
}

export function freshCoverage(start: number, ceiling: number, scopeSig: string): Coverage {
  return {
    version: 2,
    floor: start,
    ceiling,
    reveal: windowStartCursor(start),
    scan: windowStartCursor(start),
    exhausted: false,
    pendingOlder: null,
    pendingNewer: null,
    scopeSig,
    relaysAnswered: 0,
    relaysTotal: 0,
  };
}

/** The short hash of the JSON text of a list. */
export function signatureOf(parts: readonly unknown[]): string {
  return feedHash(JSON.stringify(parts));
}

export const followsSignature = (authors: readonly string[], kinds: readonly number[], limit: number, multiplier: number) =>
  signatureOf(['follows', [...authors].sort().join(','), kinds.join(','), limit, multiplier]);

export interface BoardSigInput {
  id: string;
  scope: string;
  people: readonly string[];
  contacts: number;
  relays: readonly string[];
  kinds: readonly number[];
  muted: readonly string[];
  hashtags: readonly string[];
  multiplier: number;
}

export const boardSignature = (b: BoardSigInput) =>
  signatureOf([
    'board',
    b.id,
    b.scope,
    [...b.people].sort().join(','),
    b.contacts,
    b.relays.join(','),
    b.kinds.join(','),
    [...b.muted].sort().join(','),
    b.hashtags.join(','),
    b.multiplier,
  ]);

export const meSignature = (key: string, limit: number, multiplier: number) => signatureOf(['me', key, limit, multiplier]);
export const relaySignature = (url: string, limit: number, multiplier: number) =>
  signatureOf(['relay', url, limit, multiplier]);
export const friendSignature = (key: string, limit: number, multiplier: number) =>
  signatureOf(['friend', key, limit, multiplier]);

