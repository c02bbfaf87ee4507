// Cursors over notes in display order (newest first; equal times by id ascending).

export interface Cursor {
  ts: number;
  id: string;
}

/** An id greater than every event id: every note at the time counts as above it. */
export const WINDOW_START_ID = '\uffff';

export function windowStartCursor(ts: number): Cursor {
  return { ts, id: WINDOW_START_ID };
}

/** A note is at or above a cursor when it is newer, or as new with an id not greater. */
export function atOrAbove(note: { created_at: number; id: string }, c: Cursor): boolean {
  return note.created_at > c.ts || (note.created_at === c.ts && note.id <= c.id);
}

/** The later of two cursors in display order (smaller time, or equal time with the greater id). */
export function laterCursor(a: Cursor, b: Cursor): Cursor {
  if (a.ts !== b.ts) return a.ts < b.ts ? a : b;
  return a.id >= b.id ? a : b;
}

export function cursorOf(note: { created_at: number; id: string }): Cursor {
  return { ts: note.created_at, id: note.id };
}

export function isCursor(v: unknown): v is Cursor {
  return !!v && typeof v === 'object' && typeof (v as Cursor).ts === 'number' && typeof (v as Cursor).id === 'string';
}
