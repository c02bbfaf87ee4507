// Log redaction, the debug-log mirror and console helpers.
import { pushDesktopDiag } from './diagnostics';
import { errorText, isVessa, vessaInvoke } from './shell';

// Applied in this order, every occurrence, any case.
const REDACTIONS: ReadonlyArray<readonly [RegExp, string]> = [
  [/nsec1[a-z0-9]{20,}/gi, 'nsec1[REDACTED]'],
  [/ncryptsec1[a-z0-9]{20,}/gi, 'ncryptsec1[REDACTED]'],
  [/(secret=)[^&\s"']+/gi, '$1[REDACTED]'],
  // Hex keys held in JSON members that carry secrets.
  [/("(?:nsec|secret|privkey|sk)"\s*:\s*")[0-9a-f]{64}(?=")/gi, '$1[REDACTED]'],
];

/** The page's redaction of a log text: secret keys and secret values removed. */
export function redactLogText(text: string): string {
  let out = text;
  for (const [pattern, replacement] of REDACTIONS) out = out.replace(pattern, replacement);
  return out;
}

const LOG_FLUSH_MS = 50;
let fileLogging = false;
let logQueue: string[] = [];
let logTimer: ReturnType<typeof setTimeout> | null = null;

function flushLogQueue(): void {
  if (logTimer !== null) clearTimeout(logTimer);
  logTimer = null;
  const lines = logQueue;
  logQueue = [];
  if (lines.length === 0) return;
  vessaInvoke('write_log', { message: lines.join('\n') }).catch(() => undefined);
}

/**
 * Queues one line for the debug log (sent with every line of the next 50 ms
 * in one `write_log`). Every line is redacted here, whoever hands it over.
 * Dropped outside the desktop program and while file logging is off.
 */
export function mirrorLogLine(text: string): void {
  if (!isVessa || !fileLogging) return;
  logQueue.push(redactLogText(text));
  if (logTimer === null) logTimer = setTimeout(flushLogQueue, LOG_FLUSH_MS);
}

/**
 * Sends the queued log lines now instead of at the end of their 50 ms. The
 * page calls it before it goes away (a reload's reason line would be lost
 * with the page otherwise).
 */
export function flushLogMirror(): void {
  flushLogQueue();
}

if (isVessa && typeof window.addEventListener === 'function') {
  window.addEventListener('pagehide', flushLogMirror);
}

export function isFileLogging(): boolean {
  return fileLogging;
}

/** Reads the native file-logging setting into the bridge's flag. */
export async function initFileLogging(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    fileLogging = (await vessaInvoke<boolean | null>('get_file_logging')) === true;
    pushDesktopDiag('logging:init', { value: fileLogging });
  } catch (err) {
    fileLogging = false;
    pushDesktopDiag('logging:init-error', { err: errorText(err) });
  }
  return fileLogging;
}

/** Switches the native setting; switching off also starts the log file over. */
export async function setFileLogging(enabled: boolean): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await vessaInvoke('set_file_logging', { enabled });
  } catch (err) {
    console.warn('[vessa] set_file_logging failed:', err);
    pushDesktopDiag('logging:set-error', { enabled, err: errorText(err) });
    return fileLogging;
  }
  if (!enabled) await vessaInvoke('clear_log').catch(() => undefined);
  fileLogging = enabled;
  return enabled;
}

const REPEAT_WINDOW_MS = 2_000;
const REPEAT_NOTE_EVERY = 50;
let lastLine = '';
let lastLineAt = 0;
let repeats = 0;

// Collapses a burst of one repeated line into a note every 50 repeats.
function collapseAndMirror(line: string): void {
  const now = Date.now();
  if (line === lastLine && now - lastLineAt < REPEAT_WINDOW_MS) {
    lastLineAt = now;
    repeats++;
    if (repeats % REPEAT_NOTE_EVERY === 0) mirrorLogLine(`${line}  (repeated ${repeats + 1}x)`);
    return;
  }
  if (repeats > 0) {
    mirrorLogLine(`(previous line repeated ${repeats + 1}x)`);
    repeats = 0;
  }
  lastLine = line;
  lastLineAt = now;
  mirrorLogLine(line);
}

function valueText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // not serialisable: its plain text below
  }
  return String(value);
}

/** A console line tagged "[sorvaline]", mirrored to the debug log after redaction (desktop only). */
export function logInfo(...values: unknown[]): void {
  if (!isVessa) return;
  console.log('[sorvaline]', ...values);
  collapseAndMirror(redactLogText(values.map(valueText).join(' ')));
}

// Long tasks and heap use, where the engine reports them (not in WebKitGTK).
const LONG_TASK_MS = 150;
const MEMORY_EVERY_MS = 30_000;
const MIB = 1024 * 1024;

interface HeapReport {
  usedJSHeapSize?: number;
  jsHeapSizeLimit?: number;
}

function watchPagePerformance(): void {
  if (!isVessa || typeof PerformanceObserver === 'undefined') return;
  try {
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.duration >= LONG_TASK_MS) {
          logInfo('[longtask]', `${Math.round(entry.duration)}ms`, entry.name || 'task');
        }
      }
    });
    const supported = PerformanceObserver.supportedEntryTypes ?? [];
    if (supported.includes('longtask')) observer.observe({ type: 'longtask', buffered: true });
  } catch {
    // no long-task reports here
  }
  try {
    setInterval(() => {
      const heap = (performance as Performance & { memory?: HeapReport }).memory;
      const used = heap?.usedJSHeapSize;
      if (typeof used !== 'number' || !Number.isFinite(used)) return;
      const limit = heap?.jsHeapSizeLimit;
      const tail = typeof limit === 'number' && limit > 0 ? ` / ${Math.round(limit / MIB)}MB` : '';
      logInfo('[mem]', `${Math.round(used / MIB)}MB${tail}`);
    }, MEMORY_EVERY_MS);
  } catch {
    // no timer, no memory lines
  }
}

watchPagePerformance();
