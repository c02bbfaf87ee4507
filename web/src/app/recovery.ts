// When a render error clears itself, and how often it may.

/** Errors from foreign changes to the document's nodes clear themselves. */
export function isSelfRecoverable(error: unknown): boolean {
  if (!(error instanceof Error) && (typeof error !== 'object' || error === null)) return false;
  const { name, message } = error as { name?: unknown; message?: unknown };
  return name === 'NotFoundError' || (typeof message === 'string' && message.includes('removeChild'));
}

export const SELF_RECOVERY_DELAY_MS = 100;
export const SELF_RECOVERY_LIMIT = 5;
export const SELF_RECOVERY_WINDOW_MS = 10_000;

/**
 * At most `limit` self-recoveries within any `windowMs`: past that the
 * boundary stays in its error state until the user retries, so an error that
 * comes back at once cannot loop forever.
 */
export class RecoveryBudget {
  private times: number[] = [];

  constructor(
    private readonly limit = SELF_RECOVERY_LIMIT,
    private readonly windowMs = SELF_RECOVERY_WINDOW_MS,
  ) {}

  take(now: number): boolean {
    this.times = this.times.filter((t) => now - t < this.windowMs);
    if (this.times.length >= this.limit) return false;
    this.times.push(now);
    return true;
  }

  reset(): void {
    this.times = [];
  }
}
