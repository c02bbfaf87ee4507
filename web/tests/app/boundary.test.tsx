// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from '../../src/app/ErrorBoundary';
import { isSelfRecoverable, RecoveryBudget } from '../../src/app/recovery';

let failWith: (() => Error) | null = null;
function Child() {
  if (failWith) throw failWith();
  return <p>content</p>;
}

function domError(): Error {
  const e = new Error("Failed to execute 'removeChild' on 'Node': not a child");
  return e;
}

describe('self-recoverable errors', () => {
  it.each([
    ['named NotFoundError', Object.assign(new Error('x'), { name: 'NotFoundError' }), true],
    ['mentions removeChild', domError(), true],
    ['DOMException NotFoundError', new DOMException('gone', 'NotFoundError'), true],
    ['any other error', new TypeError('x is undefined'), false],
    ['a thrown text', 'removeChild', false],
    ['nothing', null, false],
  ])('%s → %s', (_name, error, expected) => {
    expect(isSelfRecoverable(error)).toBe(expected);
  });

  it('the budget allows five recoveries in ten seconds, then again once the window has passed', () => {
    const budget = new RecoveryBudget();
    const taken = [0, 1000, 2000, 3000, 4000, 5000].map((t) => budget.take(t));
    expect(taken).toEqual([true, true, true, true, true, false]);
    expect(budget.take(9_999)).toBe(false);
    expect(budget.take(10_000)).toBe(true); // the one at 0 has left the window
    budget.reset();
    expect([1, 2, 3, 4, 5].map((t) => budget.take(10_001 + t))).toEqual([true, true, true, true, true]);
  });
});

describe('error boundary', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    failWith = null;
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('shows the message, logs the error, and "Try again" renders the children again', () => {
    failWith = () => new TypeError('boom');
    render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    );
    expect(screen.getByRole('heading').textContent).toBe('Something went wrong');
    expect(screen.getByText('An unexpected error occurred.')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('ErrorBoundary caught error:', expect.any(TypeError), expect.anything());
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByText('content')).toBeNull(); // no self-recovery for ordinary errors
    failWith = null;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.getByText('content')).toBeTruthy();
  });

  it('a fallback given replaces the message', () => {
    failWith = () => new Error('boom');
    render(
      <ErrorBoundary fallback={<p>fallback</p>}>
        <Child />
      </ErrorBoundary>,
    );
    expect(screen.getByText('fallback')).toBeTruthy();
  });

  it('a removeChild error clears itself after 100 ms', () => {
    failWith = domError;
    render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    );
    expect(screen.getByText('Something went wrong')).toBeTruthy();
    failWith = null;
    act(() => vi.advanceTimersByTime(99));
    expect(screen.queryByText('content')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByText('content')).toBeTruthy();
  });

  it('an error that keeps coming back stops recovering after five times in ten seconds, until "Try again"', () => {
    failWith = domError;
    render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    );
    let recoveries = 0;
    for (let i = 0; i < 10; i += 1) {
      const before = vi.getTimerCount();
      act(() => vi.advanceTimersByTime(100));
      if (before > 0) recoveries += 1;
    }
    expect(recoveries).toBe(5);
    expect(vi.getTimerCount()).toBe(0);
    expect(screen.getByText('Something went wrong')).toBeTruthy();

    // "Try again" resets the count: the next failures recover by themselves again.
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(vi.getTimerCount()).toBe(1);
    failWith = null;
    act(() => vi.advanceTimersByTime(100));
    expect(screen.getByText('content')).toBeTruthy();
  });

  it('unmounting clears a pending recovery', () => {
    failWith = domError;
    const { unmount } = render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    );
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
