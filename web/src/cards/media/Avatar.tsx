// A profile picture behind the avatar cap, trying its candidates in turn;
// the two-letter fallback shows while media is withheld or nothing loads.
import { useEffect, useMemo, useState } from 'react';
import { cn } from '../../ui/input';
import { avatarUrl, mediaCandidates } from './address';
import { avatarCap, formatBytes, gateVerdict, type ProbeAnswer } from './mode';
import { avatarProber } from './probe';
import { useMediaSettings } from './settings';

export interface AvatarProps {
  src?: string;
  /** The name whose first two characters make the fallback. */
  name: string;
  className?: string;
  /** Media withheld for this card. */
  withheld?: boolean;
}

export function Avatar({ src, name, className, withheld = false }: AvatarProps) {
  const settings = useMediaSettings();
  const candidates = useMemo(
    () =>
      src
        ? mediaCandidates(src, { servers: settings.blossomServers, avatar: true })
            .map((c) => avatarUrl(c, settings.proxyTemplate))
            .filter((c): c is string => c !== null)
        : [],
    [src, settings.blossomServers, settings.proxyTemplate],
  );
  const [index, setIndex] = useState(0);
  useEffect(() => setIndex(0), [candidates]);
  const first = src ?? '';
  const cap = avatarCap(settings.mode, settings.avatarChoice);
  const [answer, setAnswer] = useState<ProbeAnswer | undefined>(() => (first ? avatarProber.cached(first) : undefined));
  const [, setOverride] = useState(0);
  const verdict = gateVerdict(cap, avatarProber.overrides.has(first), answer);
  const off = settings.mode !== 'full' && (settings.textOnly || withheld);

  useEffect(() => {
    if (off || !first || verdict !== 'probe') return;
    let live = true;
    void avatarProber.probe(first).then((a) => live && setAnswer(a));
    return () => {
      live = false;
    };
  }, [off, first, verdict]);

  const fallback = (name.slice(0, 2) || '?').toUpperCase();
  const frame = cn('inline-flex shrink-0 items-center justify-center overflow-hidden rounded-full bg-surface-2 text-xs font-semibold text-muted', className ?? 'h-10 w-10');
  const url = candidates[index];
  if (off || !url || settings.textOnly) return <span className={frame} aria-hidden>{fallback}</span>;
  if (verdict === 'blocked' || verdict === 'unknown') {
    const size = answer !== undefined && answer !== 'unknown' ? answer.size : null;
    const title =
      verdict === 'unknown'
        ? 'Avatar size unknown — click to load'
        : `Avatar blocked (${size !== null ? formatBytes(size) : 'unknown size'}) — click to load`;
    return (
      <button
        type="button"
        className={frame}
        title={title}
        onClick={(e) => {
          e.stopPropagation();
          avatarProber.overrides.add(first);
          setOverride((n) => n + 1);
        }}
      >
        {verdict === 'unknown' || size === null ? '?' : formatBytes(size)}
      </button>
    );
  }
  if (verdict === 'probe') return <span className={cn(frame, 'animate-pulse')} aria-hidden />;
  return (
    <span className={frame}>
      <img
        src={url}
        alt=""
        loading="lazy"
        referrerPolicy="no-referrer"
        className="h-full w-full object-cover"
        onError={() => setIndex((i) => i + 1)}
      />
    </span>
  );
}
