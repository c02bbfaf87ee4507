// The application root: the providers in their nesting order, and inside
// them the notices, the lightbox, the update banner and the router.
import { Suspense, useEffect } from 'react';
import { BrowserRouter } from 'react-router';
import { HelmetProvider } from 'react-helmet-async';
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { isVessa } from '../bridge';
import { LoadingBox, TooltipProvider } from '../ui/input';
import { BackupRoot, backupSettledFor } from '../backup';
import { AppConfigProvider } from '../storage/ConfigProvider';
import { ErrorBoundary } from './ErrorBoundary';
import { Toaster } from './Notices';
import { toast } from '../ui/notices';
import { AppRoutes, ScrollReset } from './routes';
import {
  captureExternalLinks,
  currentTitleEndpoint,
  onTitleEndpointChange,
  CollapsedNotesProvider,
  ComposeProvider,
  EmojiPackHandlers,
  ImageLightbox,
  LoginProvider,
  MediaModeProvider,
  NostrProvider,
  ProfileSocialEvents,
  ProfileViewProvider,
  ThreadHost,
  ThreadLookupProvider,
  UpdateBanner,
  WalletProvider,
} from './seams';

export const KEYSTORE_WARNING_EVENT = 'sorvaline:keystore-warning';
const KEYSTORE_WARNING_DEFAULT = 'Key storage degraded — your signing key may be unprotected at rest.';

function useKeystoreWarning(): void {
  useEffect(() => {
    const onWarning = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      toast({
        title: 'Key storage warning',
        description: typeof detail === 'string' && detail ? detail : KEYSTORE_WARNING_DEFAULT,
        variant: 'destructive',
        duration: 30_000,
      });
    };
    window.addEventListener(KEYSTORE_WARNING_EVENT, onWarning);
    return () => window.removeEventListener(KEYSTORE_WARNING_EVENT, onWarning);
  }, []);
}

/** Title answers of an endpoint no longer in use are dropped when it changes. */
function useTitleEndpointCleanup(queryClient: QueryClient): void {
  useEffect(
    () =>
      onTitleEndpointChange(() => {
        const current = currentTitleEndpoint() ?? '';
        queryClient.removeQueries({ queryKey: ['yt-oembed'], predicate: (q) => q.queryKey[2] !== current });
      }),
    [queryClient],
  );
}

export function App({ queryClient }: { queryClient: QueryClient }) {
  useEffect(() => (isVessa ? captureExternalLinks() : undefined), []);
  useTitleEndpointCleanup(queryClient);
  useKeystoreWarning();

  return (
    <HelmetProvider>
      <AppConfigProvider>
        <MediaModeProvider>
          <QueryClientProvider client={queryClient}>
            <LoginProvider>
              <NostrProvider backupSettled={backupSettledFor}>
                <BackupRoot>
                <WalletProvider>
                  <ErrorBoundary>
                    <TooltipProvider>
                      <Toaster />
                      <ImageLightbox />
                      <UpdateBanner />
                      <ProfileSocialEvents />
                      <Suspense fallback={<LoadingBox />}>
                        <CollapsedNotesProvider>
                          <BrowserRouter>
                            <ProfileViewProvider>
                              <EmojiPackHandlers>
                              <ComposeProvider>
                                <ScrollReset />
                                <ThreadLookupProvider>
                                  <Suspense fallback={<LoadingBox />}>
                                    <AppRoutes />
                                  </Suspense>
                                  <ThreadHost />
                                </ThreadLookupProvider>
                              </ComposeProvider>
                              </EmojiPackHandlers>
                            </ProfileViewProvider>
                          </BrowserRouter>
                        </CollapsedNotesProvider>
                      </Suspense>
                    </TooltipProvider>
                  </ErrorBoundary>
                </WalletProvider>
                </BackupRoot>
              </NostrProvider>
            </LoginProvider>
          </QueryClientProvider>
        </MediaModeProvider>
      </AppConfigProvider>
    </HelmetProvider>
  );
}
