// The card that offers a newer desktop build (desktop program only).
import { useEffect, useState } from 'react';
import { Button } from '../ui/input';
import { checkForDesktopUpdate, dismissUpdate, type UpdateOffer } from './update';
import { openExternal } from './openers';

export const UPDATE_CHECK_DELAY_MS = 4_000;

export function UpdateBanner() {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);

  useEffect(() => {
    let live = true;
    const timer = setTimeout(() => {
      void checkForDesktopUpdate().then((found) => {
        if (live && found) setOffer(found);
      });
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, []);

  if (!offer) return null;
  return (
    <div
      role="status"
      className="fixed right-4 bottom-4 z-50 grid max-w-sm gap-2 rounded-lg border border-border bg-surface p-4 text-sm shadow-lg"
    >
      <p>
        <strong>A newer desktop version is available</strong>
        {offer.version ? ` (${offer.version})` : ''}.
      </p>
      <p className="text-muted">You're running an older build. Download the latest to get the newest fixes.</p>
      <div className="flex items-center justify-between gap-3">
        <Button variant="link" onClick={() => openExternal(offer.url)}>
          Get the update →
        </Button>
        <Button
          variant="ghost"
          size="sm"
          onClick={() => {
            dismissUpdate(offer.remoteBuild);
            setOffer(null);
          }}
        >
          Dismiss
        </Button>
      </div>
    </div>
  );
}
