// A test page with the wallet and profile providers around the zap dialog,
// the scan dialog and the profile view, for the browser tests of zaps and
// profiles. The signed-in user's key is made here; profiles come from the
// page's profile cache.
import './fixture.css';
import { NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { generateSecretKey, getPublicKey } from 'nostr-tools';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import { Toaster } from '../../../src/app/Notices';
import { useProfileModal, ProfileViewProvider } from '../../../src/profile';
import { NostrProvider } from '../../../src/relay';
import { idbReady, putCachedProfile } from '../../../src/storage';
import { LazyScanToZapDialog, useWallet, WalletProvider, ZapDialog } from '../../../src/zaps';

const sk = generateSecretKey();
const user = { method: 'nsec', pubkey: getPublicKey(sk), signer: new NSecSigner(sk) };

type Show = { what: 'zap'; note: NostrEvent } | { what: 'profile'; pubkey: string } | { what: 'scan' } | null;
let setShow: (s: Show) => void = () => {};
let walletApi: ReturnType<typeof useWallet> | null = null;

declare global {
  interface Window {
    __zaps: {
      ready: Promise<void>;
      userPubkey: string;
      seedProfile(pubkey: string, metadata: Record<string, unknown>): Promise<void>;
      show(s: Show): void;
      setWallet(uri: string): Promise<void>;
    };
  }
}

function Harness() {
  const [show, setShowState] = useState<Show>(null);
  const { openProfile } = useProfileModal();
  walletApi = useWallet();
  useEffect(() => {
    setShow = setShowState;
  }, []);
  useEffect(() => {
    if (show?.what === 'profile') openProfile(show.pubkey);
  }, [show, openProfile]);
  return (
    <>
      {show?.what === 'zap' && <ZapDialog open onOpenChange={(o) => !o && setShowState(null)} note={show.note} />}
      <LazyScanToZapDialog open={show?.what === 'scan'} onOpenChange={(o) => !o && setShowState(null)} />
    </>
  );
}

window.__zaps = {
  ready: idbReady,
  userPubkey: user.pubkey,
  async seedProfile(pubkey, metadata) {
    const event = { id: '0'.repeat(64), pubkey, kind: 0, created_at: Math.floor(Date.now() / 1000), tags: [], content: JSON.stringify(metadata), sig: '' };
    await putCachedProfile(pubkey, metadata, event);
  },
  show: (s) => setShow(s),
  setWallet: (uri) => walletApi!.setNwcUri(uri),
};

const qc = new QueryClient({ defaultOptions: { queries: { retry: false } } });
createRoot(document.getElementById('root') as HTMLElement).render(
  <QueryClientProvider client={qc}>
    <BrowserRouter>
      <NostrProvider users={[user]}>
        <WalletProvider>
          <ProfileViewProvider>
            <Harness />
            <Toaster />
          </ProfileViewProvider>
        </WalletProvider>
      </NostrProvider>
    </BrowserRouter>
  </QueryClientProvider>,
);
