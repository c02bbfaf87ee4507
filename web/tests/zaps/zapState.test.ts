import { describe, expect, it } from 'vitest';
import { clampAmount, presetLabel } from '../../src/zaps/AmountPicker';
import { NWC_ERRORS } from '../../src/zaps/nwc';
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
