// The page's console mirrored into the desktop program's debug log, and the
// file-logging preference of the page reconciled with the native setting.
import {
  initFileLogging,
  isFileLogging,
  isVessa,
  mirrorLogLine,
  pushDesktopDiag,
  redactLogText,
  setFileLogging,
} from '../bridge';
import { STORAGE_KEYS, getDeviceValue, idbStore, setDeviceValue, type KvStore } from '../storage';
import { startHeartbeat } from './heartbeat';

export type ConsoleLevel = 'log' | 'warn' | 'error';

const LEVEL_PREFIX: Record<ConsoleLevel, string> = { log: '[LOG] ', warn: '[WARN] ', error: '[ERR] ' };

/** What the mirror needs of the key-value store. */
export type FileLoggingStore = Pick<KvStore, 'getSync' | 'setSync'> & { ready(): Promise<unknown> };

const DEVICE_CLASS = 'desktop';

function consoleArgText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? '';
  } catch {
    return String(value);
  }
}

/** One console call as a debug-log line: level tag, ISO time, the arguments; redacted. */
export function formatConsoleLine(level: ConsoleLevel, args: readonly unknown[], now: Date = new Date()): string {
  const text = [now.toISOString(), ...args.map(consoleArgText)].join(' ');
  return LEVEL_PREFIX[level] + redactLogText(text);
}

/**
 * Turns file logging on, on both sides, when either the page's stored
 * preference or the native setting is on; writes the decision to the store.
 */
export async function reconcileFileLogging(store: FileLoggingStore): Promise<boolean> {
  const stored = getDeviceValue(store, DEVICE_CLASS, STORAGE_KEYS.FILE_LOGGING);
  let page: boolean | null = null;
  if (stored !== null && stored !== '') {
    try {
      page = JSON.parse(stored) === true;
    } catch {
      page = null;
    }
  }
  const native = await initFileLogging();
  const decided = page === true || native;
  if (isFileLogging() !== decided) await setFileLogging(decided);
  if (page !== decided) setDeviceValue(store, DEVICE_CLASS, STORAGE_KEYS.FILE_LOGGING, JSON.stringify(decided));
  pushDesktopDiag('boot', {
    isVessa: true,
    internals: typeof window !== 'undefined' && '__VESSA_INTERNALS__' in window,
    globalVessa: typeof window !== 'undefined' && '__VESSA__' in window,
    storedLogging: stored,
    loggingNow: isFileLogging(),
  });
  if (isFileLogging()) mirrorLogLine(`--- session start ${new Date().toISOString()} ---`);
  return decided;
}

type MarkedWindow = Window & { __vessaConsoleOverride?: boolean };

/**
 * In the desktop program, once per page: starts the heartbeat, reconciles file
 * logging once the store is ready, and mirrors console.log/warn/error into the
 * debug log.
 */
export function installConsoleMirror(store: FileLoggingStore = idbStore): void {
  if (!isVessa || typeof window === 'undefined') return;
  const win = window as MarkedWindow;
  if (win.__vessaConsoleOverride) return;
  win.__vessaConsoleOverride = true;
  startHeartbeat();
  void Promise.resolve()
    .then(() => store.ready())
    .then(() => reconcileFileLogging(store))
    .catch((err: unknown) => console.warn('[desktop] file logging could not be set up:', err));
  for (const level of ['log', 'warn', 'error'] as const) {
    const kept = console[level];
    console[level] = (...args: unknown[]) => {
      kept.apply(console, args);
      mirrorLogLine(formatConsoleLine(level, args));
    };
  }
}
