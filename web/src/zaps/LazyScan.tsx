// The scan dialog, loaded from its own file the first time it opens.
import { lazy, Suspense } from 'react';

const ScanDialog = lazy(() => import('./ScanToZapDialog'));

export function LazyScanToZapDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <ScanDialog open={open} onOpenChange={onOpenChange} />
    </Suspense>
  );
}
