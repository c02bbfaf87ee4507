// Media modes, size caps, the performance presets and the throughput levels.
export type MediaMode = 'full' | 'data-saver' | 'text-only';
export type SizeChoice = 'small' | 'default' | 'large' | 'none';

export const MEDIA_MODES: ReadonlyArray<{ value: MediaMode; label: string; note: string }> = [
  { value: 'full', label: 'Full', note: 'Render images, GIFs, video, embeds and link previews.' },
  { value: 'data-saver', label: 'Balanced', note: 'Media loads only when you tap it — no image/GIF/video/embed requests until then.' },
  { value: 'text-only', label: 'Text only', note: 'No images, GIFs, video, embeds or link previews at all. Fastest on a slow connection.' },
];

export const IMAGE_SIZE_OPTIONS: ReadonlyArray<{ value: SizeChoice; label: string }> = [
  { value: 'small', label: '750 KB' },
  { value: 'default', label: '2.25 MB' },
  { value: 'large', label: '4.5 MB' },
  { value: 'none', label: 'No limit' },
];

export const AVATAR_SIZE_OPTIONS: ReadonlyArray<{ value: SizeChoice; label: string }> = [
  { value: 'small', label: '250 KB' },
  { value: 'default', label: '750 KB' },
  { value: 'large', label: '1.5 MB' },
  { value: 'none', label: 'No limit' },
];

export const DEFAULT_MEDIA_MODE: MediaMode = 'full';
export const DEFAULT_IMAGE_CAP: SizeChoice = 'large';
export const DEFAULT_AVATAR_CAP: SizeChoice = 'none';
export const DEFAULT_FETCH_INTERVAL = 120;
export const DEFAULT_MULTIPLIER = 1;

export function readMediaMode(v: unknown): MediaMode {
  return v === 'data-saver' || v === 'text-only' || v === 'full' ? v : DEFAULT_MEDIA_MODE;
}

export function readSizeChoice(v: unknown, fallback: SizeChoice): SizeChoice {
  return v === 'small' || v === 'default' || v === 'large' || v === 'none' ? v : fallback;
}

export interface PerformanceConfig {
  mode: MediaMode;
  multiplier: number;
  interval: number;
  avatarCap: SizeChoice;
  imageCap: SizeChoice;
}

export type PresetId = 'full' | 'balanced' | 'text-only';

export const PRESETS: ReadonlyArray<{ id: PresetId; label: string; config: PerformanceConfig; note: string }> = [
  {
    id: 'full',
    label: 'Full',
    config: { mode: 'full', multiplier: 1, interval: 120, avatarCap: 'none', imageCap: 'large' },
    note: 'Everything loads — no click-to-load and no size blocks.',
  },
  {
    id: 'balanced',
    label: 'Balanced',
    config: { mode: 'data-saver', multiplier: 2, interval: 120, avatarCap: 'default', imageCap: 'default' },
    note: 'Media loads on tap; moderate batches and mid-size caps.',
  },
  {
    id: 'text-only',
    label: 'Text only',
    config: { mode: 'text-only', multiplier: 1, interval: 180, avatarCap: 'small', imageCap: 'small' },
    note: 'No images, avatars, or embeds — text and links only.',
  },
];

export const CUSTOM_NOTE = 'Custom — you set the details below yourself.';

function sameConfig(a: PerformanceConfig, b: PerformanceConfig): boolean {
  return (
    a.mode === b.mode && a.multiplier === b.multiplier && a.interval === b.interval && a.avatarCap === b.avatarCap && a.imageCap === b.imageCap
  );
}

export function currentPreset(values: PerformanceConfig): PresetId | 'custom' {
  return PRESETS.find((p) => sameConfig(p.config, values))?.id ?? 'custom';
}

export function presetNote(id: PresetId | 'custom'): string {
  return PRESETS.find((p) => p.id === id)?.note ?? CUSTOM_NOTE;
}

export const THROUGHPUT_LEVELS: ReadonlyArray<{ level: 1 | 2 | 3; multiplier: number; interval: number }> = [
  { level: 1, multiplier: 1, interval: 180 },
  { level: 2, multiplier: 2, interval: 120 },
  { level: 3, multiplier: 3, interval: 60 },
];

export function currentLevel(multiplier: number, interval: number): 1 | 2 | 3 | null {
  return THROUGHPUT_LEVELS.find((l) => l.multiplier === multiplier && l.interval === interval)?.level ?? null;
}

export function throughputLabel(multiplier: number, interval: number): string {
  const level = currentLevel(multiplier, interval);
  return `Throughput: ${level === null ? 'Custom' : `${level}x`}`;
}

export const MULTIPLIER_OPTIONS: ReadonlyArray<{ value: number; label: string }> = [
  { value: 1, label: '1x — +25 / +100' },
  { value: 2, label: '2x — +50 / +200' },
  { value: 3, label: '3x — +75 / +300' },
];

export const INTERVAL_OPTIONS: ReadonlyArray<{ value: number; label: string }> = [
  { value: 180, label: '3 min' },
  { value: 120, label: '2 min' },
  { value: 60, label: '1 min' },
];

// ---------------------------------------------------------------- sounds

export type SoundChoice = 'solitaire' | 'chimes' | 'off';
export const SOUND_CHOICES: ReadonlyArray<{ value: SoundChoice; label: string }> = [
  { value: 'solitaire', label: 'Solitaire' },
  { value: 'chimes', label: 'Chimes' },
  { value: 'off', label: 'Off' },
];

export function readSound(v: unknown): SoundChoice {
  return v === 'chimes' || v === 'off' || v === 'solitaire' ? v : 'solitaire';
}

// ---------------------------------------------------------------- build line

export function buildLine(stamp: number): string {
  const iso = new Date(stamp).toISOString();
  return `Build: ${stamp} · ${iso.slice(0, 10)} ${iso.slice(11, 16)}Z`;
}
