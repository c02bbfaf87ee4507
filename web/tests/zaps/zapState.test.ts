import { describe, expect, it, vi } from 'vitest';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import { bytesToHex } from '@noble/hashes/utils.js';
import { clampAmount, presetLabel } from '../../src/zaps/AmountPicker';
import { NWC_ERRORS, NWC_SEND_TIMEOUT_MS, parseNwcUri, payInvoiceWith, type WalletRelay } from '../../src/zaps/nwc';
import { notePaymentError, paymentTimedOut, clearTimedOut, scanTarget, zapTarget } from '../../src/zaps/zapState';
import { cameraErrorText } from '../../src/zaps/ScanToZapDialog';
import { statsLine } from '../../src/profile/ProfileCard';

describe('a timed-out payment is remembered per target', () => {
  it('only the time-out marks the target, for that target only', () => {
    const zap = zapTarget('note1', 'bob');
    notePaymentError(zap, new Error('no route'));
    expect(paymentTimedOut(zap)).toBe(false);
    notePaymentError(zap, new Error(NWC_ERRORS.timeout));
    expect(paymentTimedOut(zap)).toBe(true);
    expect(paymentTimedOut(zapTarget('note1', 'carol'))).toBe(false);
    notePaymentError(scanTarget(' LNBC1ABC '), new Error(NWC_ERRORS.timeout));
    expect(paymentTimedOut(scanTarget('lnbc1abc'))).toBe(true);
    clearTimedOut(zap);
    expect(paymentTimedOut(zap)).toBe(false);
  });
});

describe('a request the wallet relay never confirms', () => {
  it('fails as a send time-out, which is remembered as "may still pay"', async () => {
    const conn = parseNwcUri(`nostr+walletconnect://${getPublicKey(generateSecretKey())}?relay=wss://wallet.example&secret=${bytesToHex(generateSecretKey())}`);
    // The relay takes the request and never answers OK: only the send limit ends the wait.
    const relay: WalletRelay = {
      query: async () => [],
      req: (_f, { signal }) => ({
        [Symbol.asyncIterator]: () => ({
          next: () => new Promise<IteratorResult<readonly unknown[]>>((resolve) => signal?.addEventListener('abort', () => resolve({ done: true, value: undefined }))),
        }),
      }),
      event: (_e, { signal }) => new Promise<void>((_, reject) => signal?.addEventListener('abort', () => reject(signal.reason))),
    };
    const realTimeout = AbortSignal.timeout.bind(AbortSignal);
    const sendLimit = new AbortController();
    const spy = vi.spyOn(AbortSignal, 'timeout').mockImplementation((ms) => (ms === NWC_SEND_TIMEOUT_MS ? sendLimit.signal : realTimeout(ms)));
    try {
      const paying = payInvoiceWith(conn, relay, 'lnbc10u1abc').catch((e: Error) => e);
      await vi.waitFor(() => expect(spy).toHaveBeenCalledWith(NWC_SEND_TIMEOUT_MS));
      sendLimit.abort(new DOMException('signal timed out', 'TimeoutError'));
      const err = (await paying) as Error;
      expect(err.message).toBe(NWC_ERRORS.sendTimeout);
      const target = zapTarget('note-send', 'bob');
      notePaymentError(target, err);
      expect(paymentTimedOut(target)).toBe(true);
    } finally {
      spy.mockRestore();
    }
  });
});

describe('amounts', () => {
  it.each<[number, number | undefined, number | undefined, number]>([
    [21, undefined, undefined, 21],
    [0, undefined, undefined, 1],
    [200_000_000, undefined, undefined, 100_000_000],
    [21, 100, 100, 100],
    [5_000, 10, 1_000, 1_000],
    [Number.NaN, 50, undefined, 50],
  ])('%d within %s..%s → %d', (n, min, max, out) => {
    expect(clampAmount(n, min, max)).toBe(out);
  });
  it('labels presets', () => {
    expect([21, 100, 500, 1_000, 5_000].map(presetLabel)).toEqual(['21', '100', '500', '1k', '5k']);
  });
});

describe('texts', () => {
  it.each<[string, string]>([
    ['NotAllowedError', 'Camera permission was denied. You can paste the code instead.'],
    ['NotFoundError', 'No camera found. You can paste the code instead.'],
    ['NotReadableError', 'Could not start the camera. You can paste the code instead.'],
  ])('camera %s', (name, text) => {
    expect(cameraErrorText(new DOMException('x', name))).toBe(text);
  });

  it.each<[Parameters<typeof statsLine>[0], string | null]>([
    [{ totalNotes: 0, visibleNotes: 0, dismissedHere: 0, dismissedTotal: 0 }, 'No notes in past 1 hour. Click Load more below.'],
    [{ totalNotes: 0, visibleNotes: 0, dismissedHere: 0, dismissedTotal: 0, hoursLoaded: 6 }, 'No notes in past 6 hours. Click Load more below.'],
    [{ totalNotes: 0, visibleNotes: 0, dismissedHere: 0, dismissedTotal: 0, multiplier: 2 }, 'No notes in past 2 hours. Click Load more below.'],
    [{ totalNotes: 4, visibleNotes: 0, dismissedHere: 4, dismissedTotal: 9 }, 'All 4 notes are dismissed (9 total dismissed). Use gear → Bring back to restore.'],
    [{ totalNotes: 4, visibleNotes: 2, dismissedHere: 2, dismissedTotal: 9 }, null],
  ])('card statistics %j', (stats, text) => {
    expect(statsLine(stats)).toBe(text);
  });
});
