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
  failNext(cmd: string, error: string): void;
  window: Record<string, unknown>;
}

export function fakeShell(): FakeShell {
  const callbacks = new Map<number, Callback>();
  const listeners = new Map<number, { event: string; handler: number }>();
  const failures = new Map<string, string>();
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
    window: {},
  };
  const internals = {
    async invoke(cmd: string, args: Record<string, unknown> = {}, options?: unknown) {
      shell.calls.push({ cmd, args, options });
      const failure = failures.get(cmd);
      if (failure !== undefined) {
        failures.delete(cmd);
        throw failure;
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
