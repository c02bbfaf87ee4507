// Autofetch: loading newer notes on a timer while the tab is open and the
// document visible. The timer is a plain object over injected clocks so that
// its rules can be walked on a fake clock; useAutofetch mounts it.

export const AUTOFETCH_TAB_DELAY_MS = 500;
/** The countdown shows once this long has passed since the last fetch. */
export const COUNTDOWN_AFTER_MS = 15_000;

export interface AutofetchDeps {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  visible(): boolean;
  /** A load (older or newer) runs. */
  busy(): boolean;
  /** An automatic (not manual) load of newer notes. */
  loadNewer(): void;
  /** Every second tick: the notification count is refreshed. */
  onSecondTick?(): void;
}

export class AutofetchTimer {
  private on = false;
  private intervalMs: number;
  private handle: unknown = null;
  private tabHandle: unknown = null;
  private ticks = 0;
  /** When the next tick is due (ms), or null while off. */
  nextAt: number | null = null;
  /** When autofetch last asked for newer notes (ms), or null. */
  lastFetch: number | null = null;

  constructor(
    private readonly deps: AutofetchDeps,
    intervalSecs: number,
  ) {
    this.intervalMs = intervalMs(intervalSecs);
  }

  get enabled(): boolean {
    return this.on;
  }

  /** Switching on loads newer at once (unless a load runs) and starts the timer. */
  setEnabled(on: boolean): void {
    if (on === this.on) return;
    this.on = on;
    if (!on) {
      this.stop();
      return;
    }
    this.fetch();
    this.schedule();
  }

  setInterval(secs: number): void {
    const ms = intervalMs(secs);
    if (ms === this.intervalMs) return;
    this.intervalMs = ms;
    if (this.on) this.schedule();
  }

  /** The document became visible again: the timer starts over. */
  onVisible(): void {
    if (this.on && this.deps.visible()) this.schedule();
  }

  /** Another tab was chosen: newer notes 500 ms later. */
  onTabChange(): void {
    if (!this.on) return;
    if (this.tabHandle !== null) this.deps.clearTimeout(this.tabHandle);
    this.tabHandle = this.deps.setTimeout(() => {
      this.tabHandle = null;
      this.fetch();
    }, AUTOFETCH_TAB_DELAY_MS);
  }

  /** The last fetch of any kind (a manual load resets the countdown too). */
  noteFetch(at: number): void {
    this.lastFetch = at;
  }

  dispose(): void {
    this.on = false;
    this.stop();
  }

  private stop(): void {
    if (this.handle !== null) this.deps.clearTimeout(this.handle);
    if (this.tabHandle !== null) this.deps.clearTimeout(this.tabHandle);
    this.handle = null;
    this.tabHandle = null;
    this.nextAt = null;
  }

  private schedule(): void {
    if (this.handle !== null) this.deps.clearTimeout(this.handle);
    this.nextAt = this.deps.now() + this.intervalMs;
    this.handle = this.deps.setTimeout(() => this.tick(), this.intervalMs);
  }

  private tick(): void {
    this.handle = null;
    if (!this.on) return;
    this.ticks++;
    if (this.ticks % 2 === 0) this.deps.onSecondTick?.();
    if (this.deps.visible()) this.fetch();
    this.schedule();
  }

  private fetch(): void {
    if (this.deps.busy()) return;
    this.lastFetch = this.deps.now();
    this.deps.loadNewer();
  }
}

function intervalMs(secs: number): number {
  const s = Number.isFinite(secs) && secs > 0 ? secs : 120;
  return Math.round(s * 1000);
}

/** Whole seconds until the next fetch, shown once 15 s have passed since the last one; else null. */
export function autofetchCountdown(now: number, lastFetch: number | null, nextAt: number | null): number | null {
  if (nextAt === null) return null;
  if (lastFetch !== null && now - lastFetch < COUNTDOWN_AFTER_MS) return null;
  return Math.max(0, Math.ceil((nextAt - now) / 1000));
}

export function autofetchTitle(intervalSecs: number): string {
  return `Autofetch newer notes every ${intervalSecs}s`;
}
