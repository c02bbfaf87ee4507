// The "Connections" screen and the two it leads to, "Relays" and "Blossom Servers".
import { useEffect, useState } from 'react';
import { Popover } from 'radix-ui';
import { AlertTriangle as Warn, CheckCircle2, CircleHelp, Clock, Cloud, Plus, Radio, SlidersHorizontal, Trash2, XCircle } from 'lucide-react';
import {
  addRelayEntry,
  DEFAULT_RELAYS,
  readRelayMetadata,
  removeRelayEntry,
  saveRelayList,
  toggleRelayEntry,
  useNostr,
  useRelayHealth,
  type RelayHealthRecord,
  type RelayListEntry,
} from '../../relay';
import { toast } from '../../ui/notices';
import { Button, cn, TextInput } from '../../ui/input';
import {
  addBlossomServer,
  clearBlobReject,
  composeServerList,
  FALLBACK_BLOSSOM_SERVERS,
  isRejected,
  ownServers,
  readBlobRejects,
  readConfiguredServers,
  serverBase,
  testBlossomServer,
  writeConfiguredServers,
  type BlossomStatus,
} from '../blossom';
import { Group, MenuEntry, Note, ScreenHeader, SwitchRow } from './parts';

/** The two connection entries, on the main menu and on the "Connections" screen. */
export function ConnectionEntries({ open }: { open: (s: 'relays' | 'blossom') => void }) {
  return (
    <>
      <MenuEntry icon={<Radio />} title="Relays" description="NIP-65 read/write relays, health checks, and your relay list." onClick={() => open('relays')} />
      <MenuEntry icon={<Cloud />} title="Blossom servers" description="Encrypted backup and upload servers." onClick={() => open('blossom')} />
    </>
  );
}

export function ConnectionsScreen({ onBack, open }: { onBack: () => void; open: (s: 'relays' | 'blossom') => void }) {
  return (
    <div>
      <ScreenHeader title="Connections" subtitle="Where Sorvalines reads from and stores backups." onBack={onBack} />
      <Group title="Nostr & storage">
        <ConnectionEntries open={open} />
      </Group>
    </div>
  );
}

const noSlash = (u: string) => u.replace(/\/+$/, '');

function HealthIcon({ record }: { record: RelayHealthRecord | undefined }) {
  const s = record?.status;
  if (s === 'healthy') return <CheckCircle2 className="size-4 text-green-600" aria-label="healthy" />;
  if (s === 'slow') return <Clock className="size-4 text-amber-500" aria-label="slow" />;
  if (s === 'error' || s === 'blocked') return <XCircle className="size-4 text-destructive" aria-label="error" />;
  return <CircleHelp className="size-4 text-muted" aria-label="unknown" />;
}

function latencyText(record: RelayHealthRecord | undefined): string {
  if (!record) return '';
  return record.latency !== null ? `${record.latency}ms` : record.status;
}

export function RelaysScreen({ onBack }: { onBack: () => void }) {
  const { pool, user } = useNostr();
  const { relayHealth, checkAllRelays } = useRelayHealth();
  const [entries, setEntries] = useState<RelayListEntry[]>(() => readRelayMetadata().relays);
  const [typed, setTyped] = useState('');
  const byUrl = new Map(relayHealth.map((r) => [noSlash(r.url), r]));
  const healthy = relayHealth.filter((r) => r.status === 'healthy').length;

  const save = (next: RelayListEntry[], removals: string[] = []) => {
    setEntries(next);
    void saveRelayList(next, removals, {
      pool,
      user,
      notify: (n) => void toast({ title: n.title, ...(n.description ? { description: n.description } : {}), ...(n.variant ? { variant: n.variant } : {}) }),
    }).then((stored) => setEntries(stored));
  };

  const add = () => {
    const r = addRelayEntry(entries, typed);
    if (!r.ok) {
      toast({ title: r.title, ...(r.description ? { description: r.description } : {}), variant: 'destructive' });
      return;
    }
    setTyped('');
    save(r.entries);
  };

  const mine = new Set(entries.map((e) => noSlash(e.url)));
  return (
    <div className="grid gap-3 text-sm">
      <ScreenHeader title="Relays" onBack={onBack} />
      <div className="flex items-center justify-between">
        <span className="text-xs text-muted">
          {healthy}/{relayHealth.length} healthy
        </span>
        <Button size="sm" variant="outline" onClick={() => void checkAllRelays()}>
          Check
        </Button>
      </div>
      <section className="grid gap-1.5" aria-label="Your Relays (NIP-65)">
        <h4 className="font-medium">Your Relays (NIP-65)</h4>
        <p className="text-xs text-muted">Synced from your Nostr relay list. Changes publish a new kind:10002 event.</p>
        {entries.length === 0 ? (
          <p className="text-xs text-muted">No relays in your Nostr relay list. Add one below.</p>
        ) : (
          <ul className="grid divide-y divide-border rounded-lg border border-border">
            {entries.map((e) => {
              const rec = byUrl.get(noSlash(e.url));
              return (
                <li key={e.url} className="flex items-center gap-2 px-2 py-1.5">
                  <HealthIcon record={rec} />
                  <span className="min-w-0 flex-1 truncate text-xs">{e.url}</span>
                  <span className="text-[11px] text-muted">{latencyText(rec)}</span>
                  <Popover.Root>
                    <Popover.Trigger asChild>
                      <Button size="icon" variant="ghost" aria-label={`Read and write for ${e.url}`}>
                        <SlidersHorizontal />
                      </Button>
                    </Popover.Trigger>
                    <Popover.Portal>
                      <Popover.Content className="z-[70] w-44 rounded-md border border-border bg-background p-2 shadow-lg">
                        <SwitchRow label="Read" checked={e.read} onChange={() => save(toggleRelayEntry(entries, e.url, 'read'))} />
                        <SwitchRow label="Write" checked={e.write} onChange={() => save(toggleRelayEntry(entries, e.url, 'write'))} />
                      </Popover.Content>
                    </Popover.Portal>
                  </Popover.Root>
                  <Button size="icon" variant="ghost" aria-label={`Remove ${e.url}`} onClick={() => save(removeRelayEntry(entries, e.url), [e.url])}>
                    <Trash2 />
                  </Button>
                </li>
              );
            })}
          </ul>
        )}
        <div className="flex gap-2">
          <TextInput value={typed} placeholder="wss://relay.example.com" onChange={(e) => setTyped(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && add()} aria-label="Relay address" />
          <Button size="icon" aria-label="Add relay" onClick={add}>
            <Plus />
          </Button>
        </div>
      </section>
      <section className="grid gap-1.5" aria-label="Fallback Relays (always used)">
        <h4 className="font-medium">Fallback Relays (always used)</h4>
        <p className="text-xs text-muted">
          Read + write relays used for discovery and bootstrapping. These are always queried alongside your own relays; add yours above to route
          around them.
        </p>
        <ul className="grid divide-y divide-border rounded-lg border border-border">
          {DEFAULT_RELAYS.map((url) => {
            const rec = byUrl.get(noSlash(url));
            return (
              <li key={url} className="flex items-center gap-2 px-2 py-1.5">
                <HealthIcon record={rec} />
                <span className="min-w-0 flex-1 truncate text-xs">{url}</span>
                {mine.has(noSlash(url)) && <span className="text-[11px] text-accent">in your list</span>}
                <span className="text-[11px] text-muted">{rec?.latency != null ? `${rec.latency}ms` : ''}</span>
              </li>
            );
          })}
        </ul>
      </section>
    </div>
  );
}

function StatusIcon({ status, rejected }: { status: BlossomStatus | undefined; rejected: boolean }) {
  if (rejected) return <Warn className="size-4 text-orange-500" aria-label="rejected backups" />;
  if (status === 'ok') return <CheckCircle2 className="size-4 text-green-600" aria-label="ok" />;
  if (status === 'reachable') return <Clock className="size-4 text-amber-500" aria-label="reachable" />;
  if (status === 'error') return <XCircle className="size-4 text-destructive" aria-label="error" />;
  return <CircleHelp className="size-4 text-muted" aria-label="untested" />;
}

export function BlossomScreen({ onBack, fetcher, onOpenBackup }: { onBack: () => void; fetcher?: typeof fetch; onOpenBackup?: () => void }) {
  const [own, setOwn] = useState<string[]>(() => ownServers(readConfiguredServers()));
  const [include, setInclude] = useState(true);
  const [typed, setTyped] = useState('');
  const [status, setStatus] = useState<Record<string, BlossomStatus>>({});
  const [rejects, setRejects] = useState(() => readBlobRejects());

  useEffect(() => setRejects(readBlobRejects()), []);

  const write = (nextOwn: string[], nextInclude = include) => {
    setOwn(nextOwn);
    writeConfiguredServers(composeServerList(nextOwn, nextInclude));
  };

  const add = () => {
    const r = addBlossomServer(own, FALLBACK_BLOSSOM_SERVERS, typed);
    if (!r.ok) {
      toast({ title: r.error, variant: 'destructive' });
      return;
    }
    write(r.servers);
    setTyped('');
    toast({ title: 'Server added' });
  };

  const test = async (server: string) => {
    const result = await testBlossomServer(server, fetcher);
    setStatus((s) => ({ ...s, [server]: result }));
  };

  const reenable = (server: string) => {
    clearBlobReject(server);
    setRejects(readBlobRejects());
    toast({ title: 'Server re-enabled', description: 'It will be retried on the next backup.' });
  };

  const removeRejected = (server: string) => {
    write(own.filter((s) => serverBase(s) !== serverBase(server)));
    clearBlobReject(server);
    setRejects(readBlobRejects());
    toast({ title: 'Server removed', description: 'Removed from the servers Sorvalines uses for backups (your Nostr profile is unchanged).' });
  };

  const rejected = Object.keys(rejects);
  const ownBases = new Set(own.map(serverBase));
  return (
    <div className="grid gap-3 text-sm">
      <ScreenHeader title="Blossom Servers" onBack={onBack} />
      <p className="text-xs text-muted">Blossom servers store encrypted backup files. Your servers are tried first, then fallbacks.</p>
      {rejected.length > 0 && (
        <Note tone="orange">
          <p>
            These servers rejected Sorvalines backups (they may still work for images) and are being skipped when saving. Consider removing them from
            the servers Sorvalines uses for backups — this does not change the Blossom servers on your Nostr profile.
          </p>
          <ul className="mt-2 grid gap-1">
            {rejected.map((s) => (
              <li key={s} className="flex items-center gap-2">
                <span className="min-w-0 flex-1 truncate">{s}</span>
                <Button size="sm" variant="outline" onClick={() => reenable(s)}>
                  Re-enable
                </Button>
                {ownBases.has(serverBase(s)) && (
                  <Button size="sm" variant="outline" onClick={() => removeRejected(s)}>
                    Remove
                  </Button>
                )}
              </li>
            ))}
          </ul>
        </Note>
      )}
      <section className="grid gap-1.5" aria-label="Your Servers">
        <h4 className="font-medium">Your Servers</h4>
        {own.length === 0 ? (
          <p className="text-xs text-muted">No custom servers. Add one below or use the defaults.</p>
        ) : (
          <ul className="grid divide-y divide-border rounded-lg border border-border">
            {own.map((s, i) => (
              <li key={s} className="flex items-center gap-2 px-2 py-1.5" data-server={s}>
                <StatusIcon status={status[s]} rejected={isRejected(rejects, s)} />
                <span className="min-w-0 flex-1 truncate text-xs">{s}</span>
                <span className="text-[11px] text-muted">#{i + 1}</span>
                <Button size="sm" variant="ghost" onClick={() => void test(s)}>
                  Test server
                </Button>
                <Button size="icon" variant="ghost" aria-label={`Remove ${s}`} onClick={() => write(own.filter((x) => x !== s))}>
                  <Trash2 />
                </Button>
              </li>
            ))}
          </ul>
        )}
        <div className="flex gap-2">
          <TextInput value={typed} placeholder="https://blossom.example.com" onChange={(e) => setTyped(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && add()} aria-label="Server address" />
          <Button size="icon" aria-label="Add server" onClick={add}>
            <Plus />
          </Button>
        </div>
      </section>
      <section className="grid gap-1.5" aria-label="Fallback Servers">
        <div className="flex items-center justify-between">
          <h4 className="font-medium">Fallback Servers</h4>
          <div className="w-28">
            <SwitchRow
              label="Include"
              checked={include}
              onChange={(v) => {
                setInclude(v);
                write(own, v);
              }}
            />
          </div>
        </div>
        <p className="text-xs text-muted">Default servers used when your servers are unavailable</p>
        <ul className="grid divide-y divide-border rounded-lg border border-border">
          {FALLBACK_BLOSSOM_SERVERS.map((s, i) => (
            <li key={s} className={cn('flex items-center gap-2 px-2 py-1.5', !include && 'opacity-50')}>
              <StatusIcon status={status[s]} rejected={isRejected(rejects, s)} />
              <span className="min-w-0 flex-1 truncate text-xs">{s}</span>
              <span className="text-[11px] text-muted">#{own.length + i + 1}</span>
              {include && (
                <Button size="sm" variant="ghost" onClick={() => void test(s)}>
                  Test server
                </Button>
              )}
            </li>
          ))}
        </ul>
      </section>
      {onOpenBackup && (
        <Button variant="outline" size="sm" className="w-fit" onClick={onOpenBackup}>
          Backup & Restore
        </Button>
      )}
    </div>
  );
}
