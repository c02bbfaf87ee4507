// The page's host actions: what a feature low in the page asks of a feature
// above it (a card opens a thread; logging out empties caches kept by the
// cards and the composer). The composition root registers them once, before
// the page first renders; until then each is a no-op, so a feature never
// imports the feature it opens.

export interface HostActions {
  /** Opens the thread of a note (a 64-hex event id). */
  openThread: (id: string) => void;
}

const NO_ACTIONS: HostActions = {
  openThread: () => {},
};

let actions: HostActions = NO_ACTIONS;

/** Called by the composition root before the first render. */
export function registerHostActions(next: HostActions): void {
  actions = next;
}

/** The registered actions (read at call time, so a late registration still counts). */
export function hostActions(): HostActions {
  return actions;
}
