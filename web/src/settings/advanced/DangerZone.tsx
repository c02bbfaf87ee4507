// "Danger zone": wipe this device, delete the account.
import { useState } from 'react';
import { nuclearWipe } from '../../auth';
import { Button } from '../../ui/input';
import { Confirm, ScreenHeader } from './parts';

/** Goes home with a fresh page; a failed wipe's result was left for the page by the wipe itself. */
function goHome(): void {
  window.location.assign('/');
}

export function DangerZone({
  onBack,
  onDeleteAccount,
  closeDialog,
  wipe = nuclearWipe,
  navigateHome = goHome,
}: {
  onBack: () => void;
  onDeleteAccount?: () => void;
  closeDialog: () => void;
  wipe?: typeof nuclearWipe;
  navigateHome?: () => void;
}) {
  const [asking, setAsking] = useState<null | 'wipe' | 'delete'>(null);
  const [wiping, setWiping] = useState(false);
  const runWipe = async () => {
    setAsking(null);
    setWiping(true);
    try {
      await wipe();
    } catch {
      // the page shows the outcome the wipe recorded after going home
    }
    navigateHome();
  };
  return (
    <div className="grid gap-3 text-sm">
      <ScreenHeader title="Danger zone" onBack={onBack} />
      <div className="grid gap-1 rounded-lg border border-destructive/40 p-3">
        <span className="font-medium">Wipe local data now</span>
        <span className="text-xs text-muted">Sign out everything and erase all data on this device. Cloud backups are not touched.</span>
        <Button variant="destructive" size="sm" className="w-fit" disabled={wiping} onClick={() => setAsking('wipe')}>
          {wiping ? 'Wiping…' : 'Wipe local data now'}
        </Button>
      </div>
      <div className="grid gap-1 rounded-lg border border-destructive/40 p-3">
        <span className="font-medium">Delete Account</span>
        <span className="text-xs text-muted">Broadcast a deletion event to all relays. This cannot be undone.</span>
        <Button variant="destructive" size="sm" className="w-fit" onClick={() => setAsking('delete')}>
          Delete Account
        </Button>
      </div>
      <Confirm
        open={asking === 'wipe'}
        title="Erase everything on this device?"
        description="All accounts are signed out and all local data, keys and the 48-hour logout stash are removed from this device. Your cloud backups stay where they are."
        action="Wipe now"
        destructive
        onCancel={() => setAsking(null)}
        onConfirm={() => void runWipe()}
      />
      <Confirm
        open={asking === 'delete'}
        title="Delete your account?"
        description="This will broadcast a deletion event to all relays. Your profile and notes may still exist on some relays. This cannot be undone."
        action="Delete account"
        destructive
        onCancel={() => setAsking(null)}
        onConfirm={() => {
          setAsking(null);
          closeDialog();
          onDeleteAccount?.();
        }}
      />
    </div>
  );
}
