// "Account & Security": its menu, the signing approvals and recent signings,
// and the keys kept in the desktop key store.
import { useEffect, useState } from 'react';
import { nip19 } from 'nostr-tools';
import { HelpCircle, KeyRound, ShieldCheck } from 'lucide-react';
import {
  errorText,
  isVessa,
  vessaInvoke,
  vessaKeychainExportNsec,
  vessaKeychainHas,
  vessaSignerApprovals,
  vessaSignerClearApprovals,
  vessaSignerRecentSigned,
} from '../../bridge';
import { readLogins } from '../../auth';
import { useAuthor } from '../../relay';
import { toast } from '../../ui/notices';
import { Button } from '../../ui/input';
import { kindLabel, readRecentSigned, type RecentSigned } from '../kindLabels';
import { copySecret } from './secretClipboard';
import { Group, KeyQr, MenuEntry, Note, ScreenHeader } from './parts';

export function AccountMenu({
  onBack,
  open,
  isOnboarding,
  onResetOnboarding,
}: {
  onBack: () => void;
  open: (s: 'approvals' | 'keys') => void;
  isOnboarding?: boolean;
  onResetOnboarding?: () => void;
}) {
  return (
    <div>
      <ScreenHeader title="Account & Security" subtitle="Signing, keys, and onboarding." onBack={onBack} />
      {isVessa && (
        <Group title="This device">
          <MenuEntry icon={<ShieldCheck />} title="Signing approvals & activity" description="Confirmations required · recently signed on this device." onClick={() => open('approvals')} />
          <MenuEntry icon={<KeyRound />} title="Keys & backup" description="Move keystore accounts to a signer, or back up/copy them." onClick={() => open('keys')} />
        </Group>
      )}
      {!isOnboarding && onResetOnboarding && (
        <Group title="Help">
          <MenuEntry icon={<HelpCircle />} title="Restart onboarding" description="Show the discover/follow guide again." chevron={false} onClick={onResetOnboarding} />
        </Group>
      )}
    </div>
  );
}

function timeOfDay(at: number | null): string {
  return at === null ? '' : new Date(at * 1000).toLocaleTimeString();
}

export function ApprovalsScreen({ onBack }: { onBack: () => void }) {
  const [kinds, setKinds] = useState<number[] | null>(null);
  const [recent, setRecent] = useState<RecentSigned[]>([]);
  const load = async () => {
    const [a, r] = await Promise.all([vessaSignerApprovals(), vessaSignerRecentSigned()]);
    setRecent(r.map(readRecentSigned));
    setKinds(a);
  };
  useEffect(() => {
    void load();
  }, []);

  return (
    <div className="grid gap-3 text-sm">
      <ScreenHeader title="Signing approvals & activity" onBack={onBack} />
      {kinds === null ? (
        <p className="text-muted">Reading signing state...</p>
      ) : (
        <>
          <section className="grid gap-1.5" aria-label="Approved for this session">
            <h4 className="font-medium">Approved for this session</h4>
            {kinds.length === 0 ? (
              <p className="text-xs text-muted">Nothing approved for this session — every high-value action is being confirmed.</p>
            ) : (
              <>
                <ul className="grid gap-1">
                  {kinds.map((k) => (
                    <li key={k} className="text-xs">
                      {kindLabel(k)} (kind {k}) ✓
                    </li>
                  ))}
                </ul>
                <Button
                  size="sm"
                  variant="outline"
                  className="w-fit"
                  onClick={() => {
                    void vessaSignerClearApprovals().then(load);
                  }}
                >
                  Revoke all session approvals
                </Button>
              </>
            )}
          </section>
          <section className="grid gap-1.5" aria-label="Recently signed">
            <h4 className="font-medium">Recently signed</h4>
            {recent.length === 0 ? (
              <p className="text-xs text-muted">Nothing signed yet in this session.</p>
            ) : (
              <ul className="grid max-h-[18rem] gap-1 overflow-y-auto">
                {recent.map((r, i) => (
                  <li key={i} className="truncate text-xs">
                    <span className="font-medium">{kindLabel(r.kind)}</span> <span className="text-muted">{timeOfDay(r.at)}</span> {r.preview}
                  </li>
                ))}
              </ul>
            )}
            <p className="text-[11px] text-muted">Everything the device signs is logged here (local only) so unexpected signatures are visible.</p>
          </section>
        </>
      )}
    </div>
  );
}

export const EXPORT_CANCELLED = 'Key export cancelled by the user';

/** The key as an nsec, whatever form the store kept it in. */
export function asNsec(text: string): string {
  const t = text.trim();
  if (!/^[0-9a-f]{64}$/i.test(t)) return t;
  const bytes = new Uint8Array(32);
  for (let i = 0; i < 32; i++) bytes[i] = parseInt(t.slice(i * 2, i * 2 + 2), 16);
  return nip19.nsecEncode(bytes);
}

export function exportFailureText(err: unknown): string {
  const text = errorText(err);
  if (/cancel/i.test(text)) return EXPORT_CANCELLED;
  return text || 'Could not export the key.';
}

function KeyAccount({ pubkey, onSigner }: { pubkey: string; onSigner: boolean }) {
  const meta = useAuthor(pubkey).data?.metadata;
  const npub = nip19.npubEncode(pubkey);
  const [stage, setStage] = useState<'idle' | 'warn' | 'shown'>('idle');
  const [key, setKey] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => () => setKey(null), []);
  const reveal = async () => {
    setError(null);
    try {
      setKey(asNsec(await vessaKeychainExportNsec(pubkey)));
      setStage('shown');
    } catch (err) {
      setError(exportFailureText(err));
      setStage('idle');
    }
  };
  const hide = () => {
    setKey(null);
    setStage('idle');
  };
  return (
    <div className="grid gap-2 px-3 py-2" data-account={pubkey}>
      <div className="flex items-center gap-2">
        <span className="grid min-w-0 flex-1">
          <span className="truncate text-sm font-medium">{meta?.display_name || meta?.name || `${npub.slice(0, 12)}…`}</span>
          <span className="text-xs text-muted">{npub.slice(0, 14)}…</span>
        </span>
        {onSigner ? (
          <span className="text-xs font-medium text-accent">Already on your signer</span>
        ) : (
          stage === 'idle' && (
            <Button size="sm" variant="outline" onClick={() => setStage('warn')}>
              Move to a signer / back up
            </Button>
          )
        )}
      </div>
      {onSigner && <p className="text-xs text-muted">This account also signs through your remote signer; nothing needs doing here.</p>}
      {stage === 'warn' && (
        <div className="grid gap-2">
          <Note tone="warn">
            Revealing shows this account's secret key on screen. Anyone who sees or copies it controls the account. Import it into your signer,
            then keep no other copies.
          </Note>
          <div className="flex gap-2">
            <Button size="sm" variant="destructive" onClick={() => void reveal()}>
              Reveal key
            </Button>
            <Button size="sm" variant="outline" onClick={() => setStage('idle')}>
              Cancel
            </Button>
          </div>
        </div>
      )}
      {stage === 'shown' && key && (
        <div className="grid gap-2">
          <KeyQr value={key} size={220} />
          <code className="break-all select-all text-xs">{key}</code>
          <Note tone="warn">The key is on screen now. Nothing was stored; it is gone when you hide it or close this dialog.</Note>
          <div className="flex gap-2">
            <Button
              size="sm"
              onClick={() =>
                void copySecret(key).then((ok) =>
                  toast(ok ? { title: 'Key copied to clipboard' } : { title: 'Could not copy — select the key text manually', variant: 'destructive' }),
                )
              }
            >
              Copy nsec
            </Button>
            <Button size="sm" variant="outline" onClick={hide}>
              Hide
            </Button>
          </div>
        </div>
      )}
      {error && <p className="text-xs text-destructive">{error}</p>}
    </div>
  );
}

export function KeysScreen({ onBack }: { onBack: () => void }) {
  const [accounts, setAccounts] = useState<string[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void (async () => {
      try {
        const list = await vessaInvoke<unknown>('keychain_list_accounts');
        const keys = Array.isArray(list) ? list.filter((k): k is string => typeof k === 'string' && /^[0-9a-f]{64}$/i.test(k)) : [];
        const held = await Promise.all(keys.map((k) => vessaKeychainHas(k)));
        if (live) setAccounts(keys.filter((_, i) => held[i]).map((k) => k.toLowerCase()));
      } catch (err) {
        if (live) setError(errorText(err) || 'Could not read the OS keychain.');
      }
    })();
    return () => {
      live = false;
    };
  }, []);
  const signerKeys = new Set(readLogins().filter((l) => l.type === 'bunker').map((l) => l.pubkey));
  return (
    <div className="grid gap-3 text-sm">
      <ScreenHeader title="Keys & backup" onBack={onBack} />
      {error ? (
        <p className="text-destructive">{error}</p>
      ) : accounts === null ? (
        <p className="text-muted">Reading OS keychain…</p>
      ) : accounts.length === 0 ? (
        <p className="text-muted">No accounts in this device's keychain.</p>
      ) : (
        <div className="grid divide-y divide-border rounded-lg border border-border">
          {accounts.map((pk) => (
            <KeyAccount key={pk} pubkey={pk} onSigner={signerKeys.has(pk)} />
          ))}
        </div>
      )}
    </div>
  );
}
