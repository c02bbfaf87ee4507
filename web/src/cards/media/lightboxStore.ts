// The one page-wide lightbox: a list of images and the index shown, or nothing.

export interface LightboxImage {
  /** The source address (before the proxy). */
  src: string;
  /** The display address used when the source is refused. */
  display: string;
  alt?: string;
}

export interface LightboxState {
  images: LightboxImage[];
  index: number;
}

let state: LightboxState | null = null;
const listeners = new Set<() => void>();

function emit(): void {
  for (const l of listeners) l();
}

export const lightbox = {
  get: (): LightboxState | null => state,
  subscribe(l: () => void): () => void {
    listeners.add(l);
    return () => void listeners.delete(l);
  },
  open(images: LightboxImage[], index: number): void {
    if (images.length === 0) return;
    state = { images, index: Math.min(Math.max(0, Math.trunc(index) || 0), images.length - 1) };
    emit();
  },
  close(): void {
    state = null;
    emit();
  },
  /** Moves by `step`, wrapping around; one image does not move. */
  move(step: number): void {
    if (!state || state.images.length < 2) return;
    const n = state.images.length;
    state = { ...state, index: (((state.index + step) % n) + n) % n };
    emit();
  },
};

/** The swipe decision: more than 50 px sideways and more sideways than up or down. */
export function swipeStep(dx: number, dy: number): number {
  if (Math.abs(dx) <= 50 || Math.abs(dx) <= Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}
