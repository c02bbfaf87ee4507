// A stand-in for the desktop program's page globals: a callback table, an
// event registry and a command log, as the window shell injects them.
type Callback = (message: unknown) => void;

export interface FakeShell {
  calls: Array<{ cmd: string; args: Record<string, unknown>; options: unknown }>;
  unregistered: Array<[string, number]>;
  callbacks: Map<number, Callback>;
  /** Delivers an event to every listener of `event`, as the shell does. */
  emit(event: string, payload: unknown): void;
  /** Makes the next invoke of `cmd` reject with `error`. */
  failNext(cmd: string, error: unknown): void;
  /**
   * Answers every later invoke of `cmd` with `value`, or with what `value`
   * returns for the arguments (a throw or a rejected promise rejects the call).
   */
  answer(cmd: string, value: unknown): void;
  /** The arguments of every invoke of `cmd` so far. */
  argsOf(cmd: string): Array<Record<string, unknown>>;
  /** How many listeners of `event` are registered now. */
  listeners(event: string): number;
  window: Record<string, unknown>;
}

export function fakeShell(): FakeShell {
  const callbacks = new Map<number, Callback>();
  const listeners = new Map<number, { event: string; handler: number }>();
  const failures = new Map<string, unknown>();
  const answers = new Map<string, unknown>();
  let nextId = 1;
  let nextEventId = 100;
  const shell: FakeShell = {
    calls: [],
    unregistered: [],
    callbacks,
    emit(event, payload) {
      for (const [id, l] of listeners) {
        if (l.event === event) callbacks.get(l.handler)?.({ event, id, payload });
      }
    },
    failNext(cmd, error) {
      failures.set(cmd, error);
    },
    answer(cmd, value) {
      answers.set(cmd, value);
    },
    argsOf(cmd) {
      return shell.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    listeners(event) {
      return [...listeners.values()].filter((l) => l.event === event).length;
    },
    window: {},
  };
  const internals = {
    async invoke(cmd: string, args: Record<string, unknown> = {}, options?: unknown) {
      shell.calls.push({ cmd, args, options });
      const failure = failures.get(cmd);
      if (failures.has(cmd)) {
        failures.delete(cmd);
        throw failure;
      }
      if (answers.has(cmd)) {
        const value = answers.get(cmd);
        return typeof value === 'function' ? await (value as (a: unknown) => unknown)(args) : value;
      }
      switch (cmd) {
        case 'plugin:event|listen': {
          const eventId = nextEventId++;
          listeners.set(eventId, { event: args.event as string, handler: args.handler as number });
          return eventId;
        }
        case 'plugin:event|unlisten':
          listeners.delete(args.eventId as number);
          return null;
        case 'plugin:event|emit':
          queueMicrotask(() => shell.emit(args.event as string, args.payload));
          return null;
        default:
          return { echo: cmd, args };
      }
    },
    transformCallback(fn: Callback) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id: number) {
      callbacks.delete(id);
    },
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
  };
  shell.window = {
    __VESSA__: {},
    __VESSA_INTERNALS__: internals,
    __VESSA_EVENT_PLUGIN_INTERNALS__: {
      unregisterListener(event: string, eventId: number) {
        shell.unregistered.push([event, eventId]);
      },
    },
  };
  return shell;
}

/** A Storage kept in memory, for a fake window's localStorage. */
export function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key: string) => items.get(key) ?? null,
    key: (index: number) => [...items.keys()][index] ?? null,
    removeItem: (key: string) => void items.delete(key),
    setItem: (key: string, value: string) => void items.set(key, String(value)),
  };
}
