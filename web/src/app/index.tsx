// The entry of the page: runs the start-up and renders the application.
import './schemaConfig';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import type { QueryClient } from '@tanstack/react-query';
import { isVessa } from '../bridge';
import { App } from './App';
import { installBundleRecovery } from './bundleRecovery';
import { tolerateForeignDomChanges } from './domTolerance';
import { ErrorBoundary } from './ErrorBoundary';
import { createQueryClient } from './queryClient';
import {
  applyProxyTemplates,
  idbReady,
  initDesktopIntegrations,
  installConsoleMirror,
  runStartupKeyMigration,
  runStartupUpkeep,
  registerMediaServers,
  setDesktopRelayRules,
} from './seams';
import { runStartup } from './startup';
import './index.css';

let queryClient: QueryClient | null = null;

void runStartup({
  isDesktop: isVessa,
  win: window,
  registerMediaServers,
  createRuntime: () => {
    queryClient = createQueryClient();
  },
  tolerateForeignDomChanges: () => tolerateForeignDomChanges(),
  applyProxyTemplates,
  idbReady,
  runStartupUpkeep,
  installConsoleMirror,
  installBundleRecovery: () => {
    installBundleRecovery();
  },
  initDesktopIntegrations,
  setDesktopRelayRules,
  runStartupKeyMigration,
  render: () => {
    const root = document.getElementById('root');
    if (!root || !queryClient) return;
    createRoot(root).render(
      <StrictMode>
        <ErrorBoundary>
          <App queryClient={queryClient} />
        </ErrorBoundary>
      </StrictMode>,
    );
  },
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
});
