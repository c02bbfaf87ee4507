// The bar at the top of the page's views.
import { useState } from 'react';
import { Link } from 'react-router';
import { AccountMenu, useLogins, type AccountMenuAction } from '../auth';
import { Avatar } from '../cards';
import { openProfileEditor } from '../profile';
import { SettingsMenu } from '../settings';
import { LazyScanToZapDialog, useWallet } from '../zaps';
import { ComposeButton } from './seams';
import { BackupMenu } from '../backup';
import { SearchButton } from '../discover';

/** The account menu with the entries of the page's features (for a signed-in user). */
function PageAccountMenu({ mainView }: { mainView: boolean }) {
  const { openWalletSettings } = useWallet();
  const [scanning, setScanning] = useState(false);
  const actions: AccountMenuAction[] = [
    { label: 'Customize Profile', onSelect: openProfileEditor },
    { label: 'Connect Wallet', onSelect: openWalletSettings },
    ...(mainView ? [{ label: 'Scan to Zap', onSelect: () => setScanning(true) }] : []),
  ];
  return (
    <>
      <AccountMenu
        actions={actions}
        avatar={(entry) => <Avatar src={entry.metadata.picture} name={entry.metadata.name ?? entry.pubkey} className="h-6 w-6" />}
      />
      {mainView && <LazyScanToZapDialog open={scanning} onOpenChange={setScanning} />}
    </>
  );
}

/** `mainView`: the reading surface at "/", the only view that offers "Scan to Zap". */
export function TopBar({ mainView = false }: { mainView?: boolean }) {
  const { user } = useLogins();
  return (
    <header className="sticky top-0 z-30 border-b border-border bg-background">
      <div className="mx-auto flex h-12 max-w-screen-2xl items-center gap-3 px-3 sm:px-4">
        <Link to="/" className="flex items-center gap-2 rounded-md focus-visible:outline-2 focus-visible:outline-ring">
          <img src="/Sorvalines-favicon.png" alt="" width={28} height={28} className="size-7" />
          <h1 className="text-base font-semibold tracking-tight">Sorvalines</h1>
        </Link>
        <div className="ml-auto flex items-center gap-2">
          <SearchButton />
          <ComposeButton />
          <BackupMenu />
          <SettingsMenu />
          {user && <PageAccountMenu mainView={mainView} />}
        </div>
      </div>
    </header>
  );
}
