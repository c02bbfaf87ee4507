// "Privacy & Network": its menu, the anonymous identity and muted users.
import { useEffect, useState } from 'react';
import { getPublicKey, nip19 } from 'nostr-tools';
import { EyeOff, Globe, Tag, UserX, VenetianMask } from 'lucide-react';
import { useAuthor } from '../../relay';
import { useMutes } from '../../social';
import { deleteKey, loginNsec, readKey } from '../../auth';
import { idbRemoveSync, STORAGE_KEYS, useStoredValue } from '../../storage';
import { toast } from '../../ui/notices';
import { Button } from '../../ui/input';
import { copySecret } from './secretClipboard';
import { Confirm, Group, KeyQr, MenuEntry, Note, ScreenHeader } from './parts';
import { errorText } from '../../bridge';

export const ANON_SECRET_NAME = 'sorvaline:anon-secret:reuse';
export const ANON_IDS_KEY = 'sorvaline:anon-ids';
export const ANON_IDS_EVENT = 'sorvaline:anon-ids-changed';

export function PrivacyMenu({
  onBack,
  open,
  publishClientTag,
  onToggleClientTag,
  showAllEmbeds,
  onToggleShowAllEmbeds,
}: {
  onBack: () => void;
  open: (section: 'network' | 'anonymous' | 'muted') => void;
  publishClientTag: boolean;
  onToggleClientTag: () => void;
  showAllEmbeds: boolean;
  onToggleShowAllEmbeds: () => void;
}) {
  const [asking, setAsking] = useState(false);
  return (
    <div>
      <ScreenHeader title="Privacy & Network" subtitle="Tor, proxies, identity, and what you reveal." onBack={onBack} />
      <Group title="Network">
        <MenuEntry icon={<Globe />} title="Network Privacy & Proxies" description="Tor / SOCKS5 · image proxy · video titles." onClick={() => open('network')} />
      </Group>
      <Group title="Identity">
        <MenuEntry icon={<VenetianMask />} title="Anonymous identity" description="Throwaway keys for anonymous posts, backup, and rotation." onClick={() => open('anonymous')} />
        <MenuEntry icon={<UserX />} title="Muted users" description="Review everyone you have muted and unmute them." onClick={() => open('muted')} />
      </Group>
      <Group title="Metadata & embeds">
        <MenuEntry icon={<Tag />} title="Client tag" description="Tag your posts as sent from Sorvalines." checked={publishClientTag} chevron={false} onClick={() => setAsking(true)} />
        <MenuEntry
          icon={<EyeOff />}
          title="Show all embeds"
          description="Auto-load YouTube/Rumble/Spotify players. Each reveals your IP to its provider."
          checked={showAllEmbeds}
          chevron={false}
          onClick={onToggleShowAllEmbeds}
        />
      </Group>
      <Confirm
        open={asking}
        title={publishClientTag ? 'Disable client tag?' : 'Enable client tag?'}
        description={
          publishClientTag
            ? "Your posts will no longer include a tag identifying Sorvalines as the client. Other users won't see which app you used."
            : 'Your posts will include a tag identifying Sorvalines as the client. This helps the Nostr ecosystem track client diversity.'
        }
        action={publishClientTag ? 'Disable' : 'Enable'}
        onCancel={() => setAsking(false)}
        onConfirm={() => {
          setAsking(false);
          onToggleClientTag();
        }}
      />
    </div>
  );
}

function secretToNsec(hex: string | null): string | null {
  if (!hex || !/^[0-9a-f]{64}$/i.test(hex)) return null;
  const bytes = new Uint8Array(32);
  for (let i = 0; i < 32; i++) bytes[i] = parseInt(hex.slice(i * 2, i * 2 + 2), 16);
  return nip19.nsecEncode(bytes);
}

function npubOfNsec(nsec: string): string {
  const decoded = nip19.decode(nsec);
  if (decoded.type !== 'nsec') return '';
  return nip19.npubEncode(getPublicKey(decoded.data));
}

export function AnonymousScreen({ onBack }: { onBack: () => void }) {
  const [mode, setMode] = useStoredValue<string>(STORAGE_KEYS.ANON_MODE, 'reuse');
  const [warn, setWarn] = useStoredValue<boolean>(STORAGE_KEYS.ANON_WARN, true);
  const [retain, setRetain] = useStoredValue<boolean>(STORAGE_KEYS.ANON_RETAIN, true);
  const [npub, setNpub] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [revealed, setRevealed] = useState<string | null>(null);
  const [adding, setAdding] = useState(false);

  const load = async () => {
    const nsec = secretToNsec(await readKey(ANON_SECRET_NAME).catch(() => null));
    setNpub(nsec ? npubOfNsec(nsec) : null);
  };
  useEffect(() => {
    void load();
    const on = () => void load();
    window.addEventListener(ANON_IDS_EVENT, on);
    return () => {
      window.removeEventListener(ANON_IDS_EVENT, on);
      setRevealed(null);
    };
  }, []);

  const reveal = async () => {
    setAsking(false);
    const nsec = secretToNsec(await readKey(ANON_SECRET_NAME).catch(() => null));
    if (!nsec) {
      toast({ title: 'No anonymous identity yet', description: 'Post anonymously once first.' });
      return;
    }
    setRevealed(nsec);
  };

  const addAsAccount = async () => {
    setAdding(true);
    try {
      const nsec = secretToNsec(await readKey(ANON_SECRET_NAME));
      if (!nsec) throw new Error('No anonymous identity yet');
      await loginNsec(nsec, { isNewUser: true });
      toast({ title: 'Added as an account', description: 'Switch to it from the account menu.' });
    } catch (err) {
      toast({ title: 'Could not add account', description: errorText(err), variant: 'destructive' });
    } finally {
      setAdding(false);
    }
  };

  const startNew = async () => {
    await deleteKey(ANON_SECRET_NAME).catch(() => undefined);
    idbRemoveSync(ANON_IDS_KEY);
    window.dispatchEvent(new CustomEvent(ANON_IDS_EVENT, { detail: {} }));
    setRevealed(null);
    setNpub(null);
    toast({ title: 'New anonymous identity created', description: 'Your old anonymous posts are unaffected.' });
  };

  return (
    <div className="grid gap-3 text-sm">
      <ScreenHeader title="Anonymous posting identity" onBack={onBack} />
      <p className="text-xs text-muted">
        Anonymous posts are signed with throwaway keys. "Reuse one" keeps a single identity on this device; "New each post" uses a fresh key every
        time. This is not true anonymity: relays and the network still see your IP address. Tor hides it.
      </p>
      <div className="flex gap-2">
        <Button size="sm" variant={mode === 'reuse' ? 'default' : 'outline'} onClick={() => setMode('reuse')}>
          Reuse one
        </Button>
        <Button size="sm" variant={mode === 'per-post' ? 'default' : 'outline'} onClick={() => setMode('per-post')}>
          New each post
        </Button>
      </div>
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={warn} onChange={() => setWarn(!warn)} />
        {warn ? 'Warn me before posting anonymously' : 'Post anonymously without a warning'}
      </label>
      <label className="flex items-center gap-2">
        <input type="checkbox" checked={retain} onChange={() => setRetain(!retain)} />
        {retain ? 'Keep anonymous identity & activity between sessions' : 'Delete all anonymous traces after every session'}
      </label>
      {mode === 'reuse' && (
        <div className="grid gap-2 rounded-md border border-border p-3">
          <p className="text-xs">
            Current identity: {npub ? <code>{npub.slice(0, 16)}…</code> : 'none yet (created on your first anonymous post)'}
          </p>
          <div className="flex flex-wrap gap-2">
            <Button size="sm" variant="outline" onClick={() => setAsking(true)}>
              Back up nsec
            </Button>
            <Button size="sm" variant="outline" disabled={!npub || adding} onClick={() => void addAsAccount()}>
              {adding ? 'Adding…' : 'Add as account'}
            </Button>
            <Button size="sm" variant="outline" onClick={() => void startNew()}>
              Start a new identity
            </Button>
          </div>
          {revealed && (
            <div className="grid gap-2">
              <code className="break-all select-all text-xs">{revealed}</code>
              <KeyQr value={revealed} size={200} />
              <Note tone="warn">Anyone with this key controls this identity. Back it up somewhere safe; don't post it publicly.</Note>
              <div className="flex gap-2">
                <Button
                  size="sm"
                  onClick={() =>
                    void copySecret(revealed).then((ok) =>
                      toast(ok ? { title: 'Copied' } : { title: 'Copy failed', description: 'Select the key and copy it manually.', variant: 'destructive' }),
                    )
                  }
                >
                  Copy
                </Button>
                <Button size="sm" variant="outline" onClick={() => setRevealed(null)}>
                  Hide
                </Button>
              </div>
            </div>
          )}
        </div>
      )}
      <Confirm open={asking} title="Reveal this identity's secret key?" action="Reveal key" onCancel={() => setAsking(false)} onConfirm={() => void reveal()} />
    </div>
  );
}

function MutedRow({ pubkey, onUnmute, busy }: { pubkey: string; onUnmute: () => void; busy: boolean }) {
  const meta = useAuthor(pubkey).data?.metadata;
  const npub = nip19.npubEncode(pubkey);
  const name = meta?.display_name || meta?.name || `${npub.slice(0, 12)}…`;
  return (
    <div className="flex items-center gap-2 px-3 py-2">
      <span className="grid min-w-0 flex-1">
        <span className="truncate text-sm font-medium">{name}</span>
        <span className="text-xs text-muted" title={pubkey}>
          {npub.slice(0, 14)}…
        </span>
      </span>
      <Button size="sm" variant="outline" disabled={busy} onClick={onUnmute}>
        {busy ? 'Unmuting…' : 'Unmute'}
      </Button>
    </div>
  );
}

export function MutedScreen({ onBack }: { onBack: () => void }) {
  const { mutedPubkeys, unmute: unmuteKey } = useMutes();
  const [busy, setBusy] = useState<string | null>(null);

  const unmute = async (target: string) => {
    setBusy(target);
    try {
      await unmuteKey(target);
    } finally {
      setBusy(null);
    }
  };

  const keys = mutedPubkeys;
  return (
    <div className="grid gap-3">
      <ScreenHeader title="Muted users" onBack={onBack} />
      <p className="text-xs text-muted">People you've muted (NIP-51, published to relays). Unmute anyone to bring their notes back.</p>
      {keys.length === 0 ? (
        <p className="text-sm text-muted">You haven't muted anyone.</p>
      ) : (
        <div className="grid divide-y divide-border rounded-lg border border-border">
          {keys.map((k) => (
            <MutedRow key={k} pubkey={k} busy={busy === k} onUnmute={() => void unmute(k)} />
          ))}
        </div>
      )}
    </div>
  );
}
