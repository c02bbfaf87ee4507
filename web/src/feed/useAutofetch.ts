// Mounts the autofetch timer for the active tab: on or off by the tab's
// filter setting (default by screen width), the interval from storage, and a
// countdown the status bar can show.
import { useEffect, useRef, useState } from 'react';
import { STORAGE_KEYS, useDeviceStoredValue, useStoredValue } from '../storage';
import { AUTOFETCH_INTERVAL_DEFAULT_SECS } from './constants';
import { AutofetchTimer, autofetchCountdown, autofetchTitle } from './autofetch';

export interface AutofetchInput {
  /** The tab's filter settings (only the two autofetch members are read). */
  settings: { autofetch?: boolean; autofetchSmall?: boolean };
  mobile: boolean;
  tab: string;
  /** A load runs. */
  busy: boolean;
  /** An automatic load of newer notes. */
  loadNewer(): void;
  onSecondTick?(): void;
}

export interface AutofetchState {
  on: boolean;
  intervalSecs: number;
  /** Seconds until the next fetch, once 15 s have passed since the last one; else null. */
  secondsLeft: number | null;
  /** "Autofetch newer notes every <n>s". */
  title: string;
}

export function useAutofetch(input: AutofetchInput): AutofetchState {
  const [wide] = useDeviceStoredValue<boolean>(STORAGE_KEYS.AUTOFETCH, false);
  const [small] = useDeviceStoredValue<boolean>(STORAGE_KEYS.AUTOFETCH_SMALL, false);
  const [secs] = useStoredValue<number>(STORAGE_KEYS.AUTOFETCH_INTERVAL_SECS, AUTOFETCH_INTERVAL_DEFAULT_SECS);
  const intervalSecs = Number.isFinite(secs) && secs > 0 ? secs : AUTOFETCH_INTERVAL_DEFAULT_SECS;
  const on = input.mobile ? input.settings.autofetchSmall ?? small === true : input.settings.autofetch ?? wide === true;

  const ref = useRef(input);
  ref.current = input;
  const timer = useRef<AutofetchTimer | null>(null);
  if (!timer.current) {
    timer.current = new AutofetchTimer(
      {
        now: () => Date.now(),
        setTimeout: (fn, ms) => window.setTimeout(fn, ms),
        clearTimeout: (h) => window.clearTimeout(h as number),
        visible: () => typeof document === 'undefined' || document.visibilityState !== 'hidden',
        busy: () => ref.current.busy,
        loadNewer: () => ref.current.loadNewer(),
        onSecondTick: () => ref.current.onSecondTick?.(),
      },
      intervalSecs,
    );
  }
  const t = timer.current;

  useEffect(() => () => t.dispose(), [t]);
  useEffect(() => t.setInterval(intervalSecs), [t, intervalSecs]);
  useEffect(() => t.setEnabled(on), [t, on]);

  const firstTab = useRef(true);
  useEffect(() => {
    if (firstTab.current) {
      firstTab.current = false;
      return;
    }
    t.onTabChange();
  }, [t, input.tab]);

  useEffect(() => {
    const onVis = () => t.onVisible();
    document.addEventListener('visibilitychange', onVis);
    return () => document.removeEventListener('visibilitychange', onVis);
  }, [t]);

  // A load of newer notes by any means resets the countdown.
  const wasBusy = useRef(input.busy);
  useEffect(() => {
    if (wasBusy.current && !input.busy) t.noteFetch(Date.now());
    wasBusy.current = input.busy;
  }, [t, input.busy]);

  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!on) return;
    const id = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(id);
  }, [on]);

  return {
    on,
    intervalSecs,
    secondsLeft: on ? autofetchCountdown(now, t.lastFetch, t.nextAt) : null,
    title: autofetchTitle(intervalSecs),
  };
}
