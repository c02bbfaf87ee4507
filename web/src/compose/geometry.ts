// The movable, resizable dialog frame's geometry rules.
export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface Size {
  w: number;
  h: number;
}

export const NARROW_WIDTH = 768;

/** Reads a stored geometry; anything that is not four finite numbers counts as none. */
export function parseGeometry(text: string | null): Rect | null {
  if (!text) return null;
  try {
    const v = JSON.parse(text) as Partial<Record<keyof Rect, unknown>>;
    const nums = [v.x, v.y, v.w, v.h];
    if (!nums.every((n) => typeof n === 'number' && Number.isFinite(n))) return null;
    return { x: v.x as number, y: v.y as number, w: v.w as number, h: v.h as number };
  } catch {
    return null;
  }
}

/** Fits a rectangle into the window: shrunk to it, then moved inside. */
export function clampRect(r: Rect, win: Size, min: Size): Rect {
  const w = Math.max(Math.min(r.w, win.w), Math.min(min.w, win.w));
  const h = Math.max(Math.min(r.h, win.h), Math.min(min.h, win.h));
  const x = Math.max(0, Math.min(r.x, win.w - w));
  const y = Math.max(0, Math.min(r.y, win.h - h));
  return { x, y, w, h };
}

export function centred(size: Size, win: Size): Rect {
  const w = Math.min(size.w, win.w);
  const h = Math.min(size.h, win.h);
  return { x: Math.round((win.w - w) / 2), y: Math.round((win.h - h) / 2), w, h };
}

/**
 * The geometry on opening: maximised under 768 px; a stored geometry whose sides are at least
 * 40% of the defaults, clamped to the window; otherwise centred at the default size.
 */
export function openingGeometry(
  win: Size,
  defaults: Size,
  min: Size,
  stored: Rect | null,
): { rect: Rect; maximised: boolean } {
  const size = { w: Math.max(defaults.w, min.w), h: Math.max(defaults.h, min.h) };
  if (win.w < NARROW_WIDTH) return { rect: centred(size, win), maximised: true };
  if (stored && stored.w >= defaults.w * 0.4 && stored.h >= defaults.h * 0.4) {
    return { rect: clampRect(stored, win, min), maximised: false };
  }
  return { rect: centred(size, win), maximised: false };
}

export type Edge = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';

/** Moves by (dx, dy), kept within the window. */
export function moveRect(r: Rect, dx: number, dy: number, win: Size): Rect {
  return {
    ...r,
    x: Math.max(0, Math.min(r.x + dx, win.w - r.w)),
    y: Math.max(0, Math.min(r.y + dy, win.h - r.h)),
  };
}

/** Resizes from an edge or corner by (dx, dy), within the window and not below the minimum. */
export function resizeRect(r: Rect, edge: Edge, dx: number, dy: number, win: Size, min: Size): Rect {
  let { x, y, w, h } = r;
  const right = x + w;
  const bottom = y + h;
  if (edge.includes('e')) w = Math.max(min.w, Math.min(w + dx, win.w - x));
  if (edge.includes('s')) h = Math.max(min.h, Math.min(h + dy, win.h - y));
  if (edge.includes('w')) {
    x = Math.max(0, Math.min(x + dx, right - min.w));
    w = right - x;
  }
  if (edge.includes('n')) {
    y = Math.max(0, Math.min(y + dy, bottom - min.h));
    h = bottom - y;
  }
  return { x, y, w, h };
}
