// Shared set-up of the unit tests: an in-memory IndexedDB for every test file.
import 'fake-indexeddb/auto';

// Screens the app loads lazily are transformed on demand by the test runner the first time a test opens
// them, which on a busy two-core machine takes seconds: queries that wait for an element allow for that.
import { configure } from '@testing-library/dom';
configure({ asyncUtilTimeout: 10_000 });

// A mounted app's background reads (default relays that cannot be reached here) can end and log after a
// file's last test: those lines are dropped.
import { afterAll, vi } from 'vitest';

// A mounted app opens reconnecting sockets to relays that cannot be reached here; their retry timers would fire after
// the file's DOM is gone ("WebSocket is not defined"). The page's cached connections are closed, which cancels them.
afterAll(async () => {
  if (typeof window === 'undefined') return;
  try {
    (await import('../src/relay/connection')).resetConnectionCache();
  } catch {
    // a file that replaced the relay modules with stand-ins of its own holds no page connections
  }
});

afterAll(() => {
  for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
