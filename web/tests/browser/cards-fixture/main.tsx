// A test page that draws events with the card pieces, for the browser tests
// of the content renderer and the media (no content-security policy here, so
// the tests see what the renderer itself lets through).
import './fixture.css';
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router';
import type { NostrEvent } from 'nostr-tools';
import { NostrProvider } from '../../../src/relay';
import { idbReady, idbSetSync, idbSettled } from '../../../src/storage';
import { ContentHandlersContext, KindBody, Lightbox, type NoteLookup } from '../../../src/cards';
import { registerHostActions } from '../../../src/ui/hostActions';
import { readConfiguredServers } from '../../../src/settings/blossom';

// As the page's start-up does: the user's media servers for the mirrors.
registerHostActions({ mediaServers: readConfiguredServers });

const notes = new Map<string, NostrEvent>();
const lookup: NoteLookup = {
  byId: async (id) => notes.get(id) ?? null,
  byAddress: async () => null,
};

let root: Root | null = null;

declare global {
  interface Window {
    __fixture: {
      ready: Promise<void>;
      setStored(key: string, value: string): Promise<void>;
      render(events: NostrEvent[], known?: NostrEvent[]): void;
    };
  }
}

window.__fixture = {
  ready: idbReady,
  async setStored(key, value) {
    idbSetSync(key, value);
    await idbSettled();
  },
  render(events, known = []) {
    for (const e of known) notes.set(e.id, e);
    root?.unmount();
    root = createRoot(document.getElementById('root') as HTMLElement);
    const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    root.render(
      <StrictMode>
        <QueryClientProvider client={qc}>
          <BrowserRouter>
            <NostrProvider>
              <ContentHandlersContext.Provider value={{ lookup }}>
                {events.map((e) => (
                  <article key={e.id} data-note={e.id} style={{ margin: 8, padding: 8, border: '1px solid #ccc', maxWidth: 640 }}>
                    <KindBody event={e} forceExpand />
                  </article>
                ))}
                <Lightbox />
              </ContentHandlersContext.Provider>
            </NostrProvider>
          </BrowserRouter>
        </QueryClientProvider>
      </StrictMode>,
    );
  },
};
