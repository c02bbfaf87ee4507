// The bar at the top of the page's views.
import { Link } from 'react-router';
import { AccountMenu } from '../auth';
import { SettingsMenu } from '../settings';
import { ComposeButton } from './seams';
import { BackupMenu } from '../backup';
import { SearchButton } from '../discover';

export function TopBar() {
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
          <AccountMenu />
        </div>
      </div>
    </header>
  );
}
