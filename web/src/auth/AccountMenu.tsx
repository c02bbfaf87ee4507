// The account menu: the entries the page adds (profile, wallet, scan), other
// accounts to switch to, "Add Account" and "Log out"; and the logout screen
// it turns into.
import { useEffect, useState, type ReactNode } from 'react';
import { Dialog, DropdownMenu } from 'radix-ui';
import { useQueryClient } from '@tanstack/react-query';
import { Button } from '../ui/input';
import { SWITCHING_EVENT, runLogout, setLogin } from './accounts';
import { useAuthor } from '../relay';
import { ACCOUNTS_QUERY_KEY, accountName, withKnownProfile } from './accountList';
import { TipLine } from './LoginExtras';
import { LoginScreen } from './LoginScreen';
import { useLogins } from './LoginProvider';
import { useAccountList } from './useAccountList';
import type { AccountEntry } from './accountList';
import type { StoredLogin, User } from './types';

/** An entry above the account list, given by the page (the features it opens sit above this one). */
export interface AccountMenuAction {
  label: string;
  onSelect(): void;
}

export interface AccountMenuProps {
  actions?: readonly AccountMenuAction[];
  /** Draws an account's avatar (through the page's media rules). */
  avatar?: (entry: AccountEntry) => ReactNode;
}

/** Before a switch, profile answers of the old account's session are dropped. */
function useSwitchingReset(): void {
  const queryClient = useQueryClient();
  useEffect(() => {
    const onSwitch = () => {
      queryClient.removeQueries({ queryKey: ['author'] });
      queryClient.removeQueries({ queryKey: [ACCOUNTS_QUERY_KEY] });
    };
    window.addEventListener(SWITCHING_EVENT, onSwitch);
    return () => window.removeEventListener(SWITCHING_EVENT, onSwitch);
  }, [queryClient]);
}

const OPACITY = [1, 0.7, 0.7, 0.4, 0.2, 0.1];

export function LogoutScreen({ lines, done }: { lines: readonly string[]; done: boolean }) {
  const last = lines.slice(-12).reverse();
  return (
    <div className="fixed inset-0 z-50 grid place-items-center bg-background" aria-live="polite">
      <div className="grid w-full max-w-md gap-3 p-6 text-center">
        <img src="/Sorvalines-favicon.png" alt="" width={48} height={48} className={done ? 'mx-auto' : 'mx-auto animate-bounce'} />
        <h2 className="text-lg font-semibold">{done ? '✓ Signed out' : 'Logging out'}</h2>
        <ul className="grid gap-0.5 text-left font-mono text-xs">
          {last.map((l, i) => (
            <li key={`${i}-${l}`} style={{ opacity: OPACITY[Math.min(i, OPACITY.length - 1)] }}>
              {l}
            </li>
          ))}
        </ul>
        <TipLine />
      </div>
    </div>
  );
}

export function AccountMenu(props: AccountMenuProps) {
  const { user, logins } = useLogins();
  return user ? <SignedInMenu user={user} logins={logins} {...props} /> : null;
}

const ITEM = 'flex cursor-pointer items-center gap-2 rounded px-2 py-1 hover:bg-surface-2';

/** An account's avatar and name, with what the page already knows of its profile. */
function AccountLabel({ entry, avatar }: { entry: AccountEntry; avatar: AccountMenuProps['avatar'] }) {
  const known = useAuthor(entry.pubkey).data?.metadata;
  const shown = withKnownProfile(entry, known);
  return (
    <>
      {avatar?.(shown)}
      <span>{accountName(shown)}</span>
    </>
  );
}

function SignedInMenu({ user, logins, actions = [], avatar }: { user: User; logins: readonly StoredLogin[] } & AccountMenuProps) {
  const [adding, setAdding] = useState(false);
  const [lines, setLines] = useState<string[] | null>(null);
  const [switching, setSwitching] = useState(false);
  const { currentUser, otherUsers } = useAccountList(logins);
  useSwitchingReset();
  const others = otherUsers.filter((l) => l.pubkey !== user.pubkey);

  const logout = () => {
    setLines([]);
    void runLogout(user.pubkey, (text) => setLines((prev) => [...(prev ?? []), `[${new Date().toLocaleTimeString()}] ${text}`]));
  };

  const me: AccountEntry = currentUser ?? { id: '', pubkey: user.pubkey, metadata: {} };
  return (
    <>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <Button variant="ghost" aria-label="Account menu" className="gap-2">
            <AccountLabel entry={me} avatar={avatar} />
          </Button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" className="z-50 grid min-w-48 gap-0.5 rounded-md border border-border bg-surface p-1 text-sm shadow-md">
            {actions.map((a) => (
              <DropdownMenu.Item key={a.label} className={ITEM} onSelect={a.onSelect}>
                {a.label}
              </DropdownMenu.Item>
            ))}
            {actions.length > 0 && <DropdownMenu.Separator className="my-1 h-px bg-border" />}
            {others.map((l) => (
              <DropdownMenu.Item
                key={l.id}
                className={ITEM}
                onSelect={() => {
                  setSwitching(true);
                  void setLogin(l.id);
                }}
              >
                <AccountLabel entry={l} avatar={avatar} />
              </DropdownMenu.Item>
            ))}
            <DropdownMenu.Item className={ITEM} onSelect={() => setAdding(true)}>
              Add Account
            </DropdownMenu.Item>
            <DropdownMenu.Item className={ITEM} onSelect={logout}>
              Log out
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <Dialog.Root open={adding} onOpenChange={setAdding}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-full max-w-md -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg bg-surface p-5">
            <Dialog.Title className="text-lg font-semibold">Add another account</Dialog.Title>
            <Dialog.Description className="text-sm text-muted">Create a new account or log in with an existing one.</Dialog.Description>
            {adding && <LoginScreen inDialog onDone={() => setAdding(false)} />}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
      {switching && <LogoutScreen lines={['Switching account']} done={false} />}
      {lines && <LogoutScreen lines={lines} done={lines.some((l) => l.includes('Signed out.'))} />}
    </>
  );
}
