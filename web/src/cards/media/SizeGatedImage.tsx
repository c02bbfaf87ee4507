// An image behind the size cap: in the full mode it loads at once; otherwise
// a HEAD probe on known hosts decides, and the user may load it anyway.
import { useEffect, useState, type ImgHTMLAttributes } from 'react';
import { ImageOff } from 'lucide-react';
import { cn } from '../../ui/input';
import { gateReason, gateVerdict, imageCap, type ProbeAnswer } from './mode';
import { imageProber } from './probe';
import { useMediaSettings } from './settings';

export interface SizeGatedImageProps extends Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'> {
  /** The address to load (already through the address rules); the probe sizes this same address. */
  src: string;
  compact?: boolean;
}

export function SizeGatedImage({ src, compact = false, alt = '', className, ...img }: SizeGatedImageProps) {
  const settings = useMediaSettings();
  const key = src;
  const cap = imageCap(settings.mode, settings.imageChoice);
  const [answer, setAnswer] = useState<ProbeAnswer | undefined>(() => imageProber.cached(key));
  const [, setOverride] = useState(0);
  const overridden = imageProber.overrides.has(key);
  const verdict = gateVerdict(cap, overridden, answer);

  useEffect(() => {
    setAnswer(imageProber.cached(key));
  }, [key]);
  useEffect(() => {
    if (verdict !== 'probe') return;
    let live = true;
    void imageProber.probe(key).then((a) => live && setAnswer(a));
    return () => {
      live = false;
    };
  }, [verdict, key]);

  if (verdict === 'probe') {
    return <div className={cn('min-h-12 w-full animate-pulse rounded bg-surface-2', className)} data-gate="probing" />;
  }
  if (verdict === 'blocked' || verdict === 'unknown') {
    const size = answer !== undefined && answer !== 'unknown' ? answer.size : null;
    const reason = gateReason(verdict, size);
    const load = (e: React.MouseEvent) => {
      e.stopPropagation();
      imageProber.overrides.add(key);
      setOverride((n) => n + 1);
    };
    if (compact) {
      return (
        <button
          type="button"
          className="inline-flex h-6 w-6 items-center justify-center rounded border border-border text-muted"
          title={`${reason} (click to load)`}
          aria-label={`Load image (${reason})`}
          onClick={load}
          data-gate={verdict}
        >
          <ImageOff className="h-3.5 w-3.5" />
        </button>
      );
    }
    return (
      <div className="flex items-center gap-2 rounded border border-dashed border-border p-2 text-sm text-muted" data-gate={verdict}>
        <ImageOff className="h-4 w-4 shrink-0" />
        <span>{reason}</span>
        <button type="button" className="ml-auto rounded border border-border px-2 py-0.5 text-foreground" onClick={load}>
          Load anyway
        </button>
      </div>
    );
  }
  return <img src={src} alt={alt} loading="lazy" referrerPolicy="no-referrer" className={className} {...img} />;
}
