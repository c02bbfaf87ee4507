// The media mode, the size caps and the size gate's verdict.

export type MediaMode = 'full' | 'data-saver' | 'text-only';

export const MEDIA_MODES: ReadonlyArray<{ value: MediaMode; label: string; note: string }> = [
  { value: 'full', label: 'Full', note: 'Render images, GIFs, video, embeds and link previews.' },
  {
    value: 'data-saver',
    label: 'Balanced',
    note: 'Media loads only when you tap it — no image/GIF/video/embed requests until then.',
  },
  {
    value: 'text-only',
    label: 'Text only',
    note: 'No images, GIFs, video, embeds or link previews at all. Fastest on a slow connection.',
  },
];

/** The stored mode; any other value counts as full. */
export function readMediaMode(value: unknown): MediaMode {
  return value === 'data-saver' || value === 'text-only' ? value : 'full';
}

export type SizeChoice = 'small' | 'default' | 'large' | 'none';

const KIB = 1024;
const MIB = 1024 * 1024;

export const SIZE_CAPS: Readonly<Record<SizeChoice, { image: number; imageLabel: string; avatar: number; avatarLabel: string }>> = {
  small: { image: 750 * KIB, imageLabel: '750 KB', avatar: 250 * KIB, avatarLabel: '250 KB' },
  default: { image: 2.25 * MIB, imageLabel: '2.25 MB', avatar: 750 * KIB, avatarLabel: '750 KB' },
  large: { image: 4.5 * MIB, imageLabel: '4.5 MB', avatar: 1.5 * MIB, avatarLabel: '1.5 MB' },
  none: { image: 0, imageLabel: 'No limit', avatar: 0, avatarLabel: 'No limit' },
};

/** A stored size choice; an unknown value counts as "default". */
export function readSizeChoice(value: unknown): SizeChoice {
  return value === 'small' || value === 'default' || value === 'large' || value === 'none' ? value : 'default';
}

/** The cap in bytes (0 = none): no cap at all in the full mode. */
export function imageCap(mode: MediaMode, choice: SizeChoice): number {
  return mode === 'full' ? 0 : SIZE_CAPS[choice].image;
}

export function avatarCap(mode: MediaMode, choice: SizeChoice): number {
  return mode === 'full' ? 0 : SIZE_CAPS[choice].avatar;
}

/** A probe answer: the size in bytes (null when not known) or "unknown" for hosts that are not probed. */
export type ProbeAnswer = { size: number | null; isVideo: boolean } | 'unknown';

export type GateVerdict = 'shown' | 'probe' | 'blocked' | 'unknown';

/**
 * The size gate: shown without a probe when the user chose to load the URL or
 * there is no cap; else the probe decides (a video is never too large).
 */
export function gateVerdict(cap: number, overridden: boolean, probe: ProbeAnswer | undefined): GateVerdict {
  if (overridden || cap === 0) return 'shown';
  if (probe === undefined) return 'probe';
  if (probe === 'unknown') return 'unknown';
  if (!probe.isVideo && probe.size !== null && probe.size > cap) return 'blocked';
  return 'shown';
}

/** Bytes as the gate writes them: " B" below 1 KiB, whole " KB" below 1 MiB, else " MB" with one decimal. */
export function formatBytes(n: number): string {
  if (n < KIB) return `${n} B`;
  if (n < MIB) return `${Math.floor(n / KIB)} KB`;
  return `${(n / MIB).toFixed(1)} MB`;
}

/** The reason line of a withheld image. */
export function gateReason(verdict: 'blocked' | 'unknown', size: number | null): string {
  return verdict === 'unknown' || size === null ? 'Unknown size' : `Image too large (${formatBytes(size)})`;
}
