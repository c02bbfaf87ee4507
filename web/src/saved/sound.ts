// Playing the consolidation sound: short sine chimes or card-like clicks,
// scheduled on one audio context. Nothing plays while the page is hidden,
// while the previous sound still plays, or when the audio was slow to start.
import { PREPARE_LIMIT_MS, planSounds, previewSounds } from './consolidate';
import type { ConsolidateSound, PlannedSound } from './consolidate';

let context: AudioContext | null = null;
let playingUntil = 0;

function audio(): AudioContext | null {
  if (typeof window === 'undefined' || typeof window.AudioContext !== 'function') return null;
  context ??= new window.AudioContext();
  return context;
}

function chime(ctx: AudioContext, at: number, hz: number): void {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = 'sine';
  osc.frequency.value = hz;
  gain.gain.setValueAtTime(0.0001, at);
  gain.gain.exponentialRampToValueAtTime(0.18, at + 0.01);
  gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.35);
  osc.connect(gain).connect(ctx.destination);
  osc.start(at);
  osc.stop(at + 0.4);
}

function click(ctx: AudioContext, at: number): void {
  const length = Math.floor(ctx.sampleRate * 0.03);
  const buffer = ctx.createBuffer(1, length, ctx.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < length; i++) data[i] = (Math.random() * 2 - 1) * (1 - i / length) ** 3;
  const src = ctx.createBufferSource();
  src.buffer = buffer;
  const filter = ctx.createBiquadFilter();
  filter.type = 'bandpass';
  filter.frequency.value = 2_400;
  const gain = ctx.createGain();
  gain.gain.value = 0.5;
  src.connect(filter).connect(gain).connect(ctx.destination);
  src.start(at);
}

async function play(sounds: readonly PlannedSound[]): Promise<boolean> {
  if (!sounds.length) return false;
  if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return false;
  const ctx = audio();
  if (!ctx) return false;
  if (ctx.currentTime < playingUntil) return false;
  const started = Date.now();
  try {
    if (ctx.state === 'suspended') await ctx.resume();
  } catch {
    return false;
  }
  if (Date.now() - started > PREPARE_LIMIT_MS) return false;
  const base = ctx.currentTime + 0.02;
  for (const s of sounds) {
    if (s.hz !== undefined) chime(ctx, base + s.at, s.hz);
    else click(ctx, base + s.at);
  }
  playingUntil = base + (sounds.at(-1)?.at ?? 0) + 0.4;
  return true;
}

/** The sound of a consolidation of `blanks` blank placeholders. */
export function playConsolidationSound(choice: ConsolidateSound, blanks: number, accelerate: boolean): Promise<boolean> {
  return play(planSounds(choice, blanks, accelerate)).catch(() => false);
}

/** The settings preview of a sound choice. */
export function previewConsolidationSound(choice: ConsolidateSound): Promise<boolean> {
  playingUntil = 0;
  return play(previewSounds(choice)).catch(() => false);
}
