// The header above the columns, by tab kind: a board's title, summary and
// buttons (with the one person of a single-person board and the follow
// button), a relay or RSS tab's address, the follows and discover texts.
import { useState } from 'react';
import type { ReactNode } from 'react';
import { useAuthor } from '../relay';
import { useFollows } from '../social';
import { Button, cn } from '../ui/input';
import type { Board } from './record';
import { boardSummary, relayTabLabel, shortNpub } from './tabs';
import { boardDetailLine } from './viewText';

function Frame({ title, collapsed, onCollapse, children, actions }: { title: ReactNode; collapsed: boolean; onCollapse: (v: boolean) => void; children?: ReactNode; actions?: ReactNode }) {
  return (
    <header className="grid gap-1 rounded-lg border border-border bg-surface px-3 py-2" data-board-header="">
      <div className="flex flex-wrap items-center gap-2">
        <h2 className="min-w-0 truncate text-base font-semibold">{title}</h2>
        <div className="ml-auto flex flex-wrap items-center gap-1">
          {!collapsed && actions}
          <Button variant="ghost" size="sm" aria-expanded={!collapsed} onClick={() => onCollapse(!collapsed)}>
            {collapsed ? 'Expand' : 'Info'}
          </Button>
        </div>
      </div>
      {!collapsed && children}
    </header>
  );
}

export function FollowButton({ pubkey }: { pubkey: string }) {
  const { contacts, follow, unfollow } = useFollows();
  const [hover, setHover] = useState(false);
  const [busy, setBusy] = useState(false);
  const following = !!contacts?.includes(pubkey);
  const run = (f: (k: string) => Promise<unknown>) => {
    setBusy(true);
    void f(pubkey).finally(() => setBusy(false));
  };
  return (
    <Button
      size="sm"
      variant={following ? 'outline' : 'default'}
      disabled={busy || contacts === undefined}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      onClick={() => run(following ? unfollow : follow)}
      className={cn(following && hover && 'border-destructive text-destructive')}
      data-follow-button=""
    >
      {following ? (hover ? 'Unfollow' : 'Following') : 'Follow'}
    </Button>
  );
}

function Person({ pubkey }: { pubkey: string }) {
  const meta = useAuthor(pubkey).data?.metadata;
  const name = meta?.display_name || meta?.name;
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm" data-board-person="">
      {meta?.picture && /^https:\/\//.test(meta.picture) && <img src={meta.picture} alt="" className="size-7 rounded-full object-cover" />}
      {name && <span className="font-medium">{name}</span>}
      <span className="font-mono text-xs text-muted">{shortNpub(pubkey)}</span>
      <FollowButton pubkey={pubkey} />
    </div>
  );
}

export interface BoardHeaderProps {
  kind: string;
  tab: string;
  board?: Board;
  contacts: number;
  collapsed: boolean;
  onCollapse: (v: boolean) => void;
  filteredAway: boolean;
  rssLoading?: boolean;
  progress?: string | null;
  onEdit?: () => void;
  onRemove?: () => void;
  onOlderHours?: (hours: number) => void;
  loadingMore?: boolean;
}

export function BoardHeader(p: BoardHeaderProps) {
  const frame = { collapsed: p.collapsed, onCollapse: p.onCollapse };
  if (p.kind === 'board' && p.board) {
    const b = p.board;
    const single = b.pubkeys.length === 1 && !b.hashtags.length && !b.rssUrls.length ? b.pubkeys[0]! : null;
    return (
      <Frame
        {...frame}
        title={b.title}
        actions={
          <>
            <Button variant="outline" size="sm" onClick={p.onEdit}>
              Edit sorvaline
            </Button>
            <Button variant="ghost" size="sm" onClick={p.onRemove}>
              Remove sorvaline
            </Button>
          </>
        }
      >
        <p className="text-sm text-muted" data-summary="">
          {boardSummary(b, p.contacts)}
        </p>
        <p className="text-xs text-muted" data-detail="">
          {boardDetailLine(b)}
        </p>
        {single && <Person pubkey={single} />}
        {p.filteredAway && <p className="text-xs text-amber-600">Notes found but filtered by settings.</p>}
        {p.rssLoading && <p className="text-xs text-muted">Filling in RSS feed cards in a moment...</p>}
      </Frame>
    );
  }
  if (p.kind === 'relay') {
    return (
      <Frame
        {...frame}
        title={relayTabLabel(p.tab)}
        actions={
          <Button variant="ghost" size="sm" onClick={p.onRemove}>
            Remove relay
          </Button>
        }
      >
        <p className="break-all font-mono text-xs text-muted">{p.tab}</p>
      </Frame>
    );
  }
  if (p.kind === 'follows') {
    return (
      <Frame
        {...frame}
        title="All Follows"
        actions={[1, 2, 4].map((h) => (
          <Button key={h} variant="outline" size="sm" disabled={p.loadingMore} onClick={() => p.onOlderHours?.(h)}>
            +{h}h
          </Button>
        ))}
      >
        <p className="text-sm text-muted">Recent notes from everyone you follow</p>
        {p.progress && <p className="text-xs text-muted">{p.progress}</p>}
      </Frame>
    );
  }
  if (p.kind === 'rss') {
    return (
      <Frame {...frame} title="RSS Feed">
        <p className="break-all text-xs text-muted">{p.tab.replace(/^rss:/, '')}</p>
      </Frame>
    );
  }
  if (p.kind === 'discover') {
    return (
      <Frame {...frame} title="Discover">
        <p className="text-sm text-muted">Content your friends engaged with from people you don&apos;t follow</p>
        <p className="text-xs text-muted">Showing notes that your friends replied to, reposted, or quoted — from accounts outside your follow list.</p>
      </Frame>
    );
  }
  return null;
}
