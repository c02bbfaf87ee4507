import { useEffect, useState } from 'react';
import { isVessa } from '../bridge/hashCore';
import { checkBridge } from '../bridge/bridgeCheck';

type BridgeState = 'absent' | 'checking' | 'connected' | 'failed';

export function App() {
  const [bridge, setBridge] = useState<BridgeState>(isVessa ? 'checking' : 'absent');

  useEffect(() => {
    if (!isVessa) return;
    let live = true;
    checkBridge().then((ok) => {
      if (live) setBridge(ok ? 'connected' : 'failed');
    });
    return () => {
      live = false;
    };
  }, []);

  const where = isVessa ? 'Running in the Sorvalines desktop app' : 'Running in a web browser';
  const bridgeText: Record<BridgeState, string> = {
    absent: '',
    checking: 'Desktop bridge: checking…',
    connected: 'Desktop bridge: connected',
    failed: 'Desktop bridge: not answering',
  };

  return (
    <main className="flex min-h-full flex-col items-center justify-center gap-6 p-8 text-center">
      <img
        src="/Sorvalines-Wordmark.png"
        alt=""
        width={469}
        height={117}
        className="h-auto w-full max-w-[469px]"
      />
      <h1 className="text-4xl font-bold tracking-tight">Sorvalines</h1>
      <p id="shell-status" data-vessa={isVessa ? 'true' : 'false'} className="text-[var(--muted)]">
        {where}
      </p>
      {isVessa && (
        <p id="bridge-status" data-state={bridge} className="text-sm text-[var(--muted)]">
          {bridgeText[bridge]}
        </p>
      )}
    </main>
  );
}
