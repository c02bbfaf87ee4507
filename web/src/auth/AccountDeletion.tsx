// The account deletion dialog (two confirmations, then the deletion requests
// and the local wipe) and the screen of an account found deleted on relays.
import { useState } from 'react';
import { Dialog } from 'radix-ui';
import type { NostrEvent } from '@nostrify/types';
import { useNostr, webviewUnprotected, PUBLISH_PROXY_REFUSAL } from '../relay';
import { toast } from '../ui/notices';
import { Button } from '../ui/input';
import { errorText } from '../bridge';
import { DELETION_WIPE_DELAY_MS, removeDeletedAccount, sendDeletionRequests } from './accounts';
import type { RelayPool } from '../relay';

export const DELETION_PUBLISH_MS = 8_000;
export const VANISH_SENT_TITLE = 'Vanish requests sent';
export const VANISH_SENT_TEXT = 'Deletion requests published to relays. Logging out...';
export const VANISH_NO_RELAY_TEXT = 'Deletion requests reached no relay. Logging out...';
export const VANISH_FAILED_TITLE = 'Vanish failed';

const DELETED_ITEMS = [
  'Profile metadata (kind 0)',
  'Contact/follow list (kind 3)',
  'Relay list (kind 10002)',
  'Backup data (kind 30078)',
  'Sorvaline sync (kind 35571)',
  'Dismissed notes sync (kind 35572)',
];

/** The notice after the deletion requests: whether any relay took one. */
export function deletionNotice(reached: number): { title: string; description: string; variant?: 'destructive' } {
  return reached > 0
    ? { title: VANISH_SENT_TITLE, description: VANISH_SENT_TEXT }
    : { title: VANISH_SENT_TITLE, description: VANISH_NO_RELAY_TEXT, variant: 'destructive' };
}

/** Publishes one signed event under the page's proxy gate; throws when no relay took it. */
export function gatedPublisher(pool: Pick<RelayPool, 'event'>): (event: NostrEvent) => Promise<void> {
  return async (event) => {
    if (await webviewUnprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
    await pool.event(event, { signal: AbortSignal.timeout(DELETION_PUBLISH_MS) });
  };
}

export function DeleteAccountDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { user, pool } = useNostr();
  const [step, setStep] = useState<1 | 2>(1);
  const [busy, setBusy] = useState(false);

  const change = (next: boolean) => {
    if (busy) return;
    if (!next) setStep(1);
    onOpenChange(next);
  };

  const remove = async () => {
    if (!user) return;
    setBusy(true);
    const pubkey = user.pubkey;
    try {
      // Under the proxy rule nothing is signed, published or wiped.
      if (await webviewUnprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
      const outcome = await sendDeletionRequests(pubkey, user.signer, gatedPublisher(pool));
      toast(deletionNotice(outcome.reached));
      setBusy(false);
      setStep(1);
      onOpenChange(false);
      setTimeout(() => void removeDeletedAccount(pubkey), DELETION_WIPE_DELAY_MS);
    } catch (err) {
      toast({ title: VANISH_FAILED_TITLE, description: errorText(err), variant: 'destructive' });
      setBusy(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={change}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-full max-w-md -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg bg-surface p-5 text-sm">
          <Dialog.Title className="text-lg font-semibold text-destructive">Delete Account</Dialog.Title>
          {step === 1 ? (
            <>
              <Dialog.Description>This will publish deletion requests to Nostr relays for your:</Dialog.Description>
              <ul className="list-disc pl-5">
                {DELETED_ITEMS.map((item) => (
                  <li key={item}>{item}</li>
                ))}
              </ul>
              <p>
                Relays that honor <span className="whitespace-nowrap">NIP-09</span> deletion requests will remove this data. Your secret key still works — you can always
                create a new profile with it. All local data will be wiped.
              </p>
              <p className="font-semibold">This cannot be undone.</p>
              <div className="flex justify-end gap-2">
                <Button variant="outline" onClick={() => change(false)}>
                  Cancel
                </Button>
                <Button variant="destructive" onClick={() => setStep(2)}>
                  Continue
                </Button>
              </div>
            </>
          ) : (
            <>
              <Dialog.Description className="font-semibold">Are you absolutely sure?</Dialog.Description>
              <p>
                This is permanent. Your Nostr identity and all associated data will be deleted from relays. There is no recovery.
                Your secret key will still exist but your profile will be gone.
              </p>
              <div className="flex justify-end gap-2">
                <Button variant="outline" disabled={busy} onClick={() => setStep(1)}>
                  Back
                </Button>
                <Button variant="destructive" disabled={busy || !user} onClick={() => void remove()}>
                  {busy ? 'Deleting...' : 'Yes, Delete Everything'}
                </Button>
              </div>
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** Shown instead of the boards when the current account's deletion requests are on relays. */
export function AccountDeletedScreen({ pubkey }: { pubkey: string }) {
  const [busy, setBusy] = useState(false);
  return (
    <div className="fixed inset-0 z-40 grid place-items-center bg-background p-6" role="alertdialog" aria-labelledby="account-deleted-title">
      <div className="grid w-full max-w-md gap-3 text-center text-sm">
        <h2 id="account-deleted-title" className="text-lg font-semibold">
          Account Deleted
        </h2>
        <p>
          This account was previously deleted. A deletion request (<span className="whitespace-nowrap">NIP-09</span>) was found
          on relays for this identity.
        </p>
        <p className="text-muted">
          Your secret key still works, but this account's profile, contacts and backup data have been marked for deletion on
          relays.
        </p>
        <Button
          disabled={busy}
          onClick={() => {
            setBusy(true);
            void removeDeletedAccount(pubkey).finally(() => setBusy(false));
          }}
        >
          Log out
        </Button>
      </div>
    </div>
  );
}
