// The video player: created near the viewport, HLS through hls.js where the
// engine has no HLS of its own, a load watchdog, the next source on error,
// paused off-screen and when the page is hidden.
import { useCallback, useEffect, useRef, useState } from 'react';
import { openExternal } from '../../desktop';
import { displayImageUrl, isHlsUrl, mediaSourceUrl } from './address';
import { useMediaSettings } from './settings';
import { NEAR_VIEWPORT_PX, OFFSCREEN_PAUSE_MS, VIDEO_WATCHDOG_MS, causeOf, explanationOf } from './video';

export interface VideoPlayerProps {
  sources: readonly string[];
  poster?: string;
}

type Phase = 'loading' | 'ready' | 'error';

interface HlsHandle {
  destroy(): void;
}

function needsHlsLibrary(video: HTMLVideoElement): boolean {
  return video.canPlayType('application/vnd.apple.mpegurl') === '';
}

export function VideoPlayer({ sources, poster }: VideoPlayerProps) {
  const settings = useMediaSettings();
  const list = sources.map((s) => mediaSourceUrl(s, settings.proxyTemplate)).filter((s): s is string => s !== null);
  const posterUrl = poster ? (displayImageUrl(poster, settings.proxyTemplate) ?? undefined) : undefined;
  const box = useRef<HTMLDivElement>(null);
  const videoRef = useRef<HTMLVideoElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === 'undefined');
  const [index, setIndex] = useState(0);
  const [phase, setPhase] = useState<Phase>('loading');
  const [cause, setCause] = useState('');
  const [progress, setProgress] = useState(0);
  const [engine, setEngine] = useState<'native' | 'hls.js'>('native');
  const wantPlay = useRef(false);
  const source = list[index];

  // Created only when the box comes within 1,500 px of the viewport.
  useEffect(() => {
    if (near || !box.current) return;
    const io = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), {
      rootMargin: `${NEAR_VIEWPORT_PX}px`,
    });
    io.observe(box.current);
    return () => io.disconnect();
  }, [near]);

  const fail = useCallback(
    (why: string, message?: string) => {
      console.warn(`[video] source failed (${why}${message ? `: ${message}` : ''}): ${source ?? ''}`);
      if (index + 1 < list.length) {
        setIndex(index + 1);
        setPhase('loading');
      } else {
        setCause(why);
        setPhase('error');
      }
    },
    [index, list.length, source],
  );

  const failRef = useRef(fail);
  failRef.current = fail;
  const errored = phase === 'error';

  // Attach the source (hls.js for streams the engine cannot play itself).
  useEffect(() => {
    const video = videoRef.current;
    if (!near || !video || !source || errored) return;
    let hls: HlsHandle | null = null;
    let cancelled = false;
    setProgress(0);
    if (isHlsUrl(source) && needsHlsLibrary(video)) {
      setEngine('hls.js');
      import('hls.js')
        .then(({ default: Hls }) => {
          if (cancelled) return;
          if (!Hls.isSupported()) {
            failRef.current('HLS player unavailable');
            return;
          }
          const h = new Hls();
          hls = h;
          h.on(Hls.Events.ERROR, (_e, data) => {
            if (!data.fatal) return;
            console.warn(`[video] HLS fatal error (${data.type}): ${source}`);
            h.destroy();
            hls = null;
            failRef.current('stream error');
          });
          h.loadSource(source);
          h.attachMedia(video);
        })
        .catch(() => !cancelled && failRef.current('HLS player unavailable'));
    } else {
      setEngine('native');
      video.src = source;
      video.load();
    }
    return () => {
      cancelled = true;
      hls?.destroy();
      video.pause();
      video.removeAttribute('src');
      video.load();
    };
  }, [near, source, errored]);

  // The watchdog while loading.
  useEffect(() => {
    if (!near || phase !== 'loading' || !source) return;
    const t = setTimeout(() => {
      const video = videoRef.current;
      if (video && video.readyState >= 1) setPhase('ready');
      else fail('timed out');
    }, VIDEO_WATCHDOG_MS);
    return () => clearTimeout(t);
  }, [near, phase, source, fail]);

  // Paused 1,200 ms after leaving the viewport, and at once when the page is hidden.
  useEffect(() => {
    const video = videoRef.current;
    if (!near || !video || !box.current) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const io =
      typeof IntersectionObserver === 'undefined'
        ? null
        : new IntersectionObserver((entries) => {
            const visible = entries.some((e) => e.isIntersecting);
            clearTimeout(timer);
            if (!visible) timer = setTimeout(() => video.pause(), OFFSCREEN_PAUSE_MS);
          });
    io?.observe(box.current);
    const onHidden = () => document.hidden && video.pause();
    document.addEventListener('visibilitychange', onHidden);
    return () => {
      clearTimeout(timer);
      io?.disconnect();
      document.removeEventListener('visibilitychange', onHidden);
    };
  }, [near]);

  if (list.length === 0) return null;

  const retry = () => {
    setIndex(0);
    setCause('');
    setPhase('loading');
  };

  if (phase === 'error') {
    return (
      <details className="rounded border border-border p-2 text-sm" onClick={(e) => e.stopPropagation()} data-video-error={cause}>
        <summary className="cursor-pointer">Video unavailable</summary>
        <p className="mt-1 text-muted">{explanationOf(cause)}</p>
        <p className="mt-1 text-muted">Cause: {cause}</p>
        <div className="mt-2 flex gap-2">
          <button type="button" className="rounded border border-border px-2 py-0.5" onClick={retry}>
            Retry
          </button>
          <button type="button" className="rounded border border-border px-2 py-0.5" onClick={() => openExternal(sources[0])}>
            Open in browser
          </button>
        </div>
      </details>
    );
  }

  const ready = (video: HTMLVideoElement) => {
    setPhase('ready');
    if (wantPlay.current) {
      wantPlay.current = false;
      void video.play().catch(() => undefined);
    }
  };

  return (
    <div ref={box} className="relative" onClick={(e) => e.stopPropagation()}>
      {!near ? (
        <button
          type="button"
          aria-label="Scroll to load video"
          className="flex h-40 w-full items-center justify-center rounded bg-surface-2 text-sm text-muted"
          onClick={() => setNear(true)}
        >
          ▶ video loads when scrolled into view
        </button>
      ) : (
        <>
          <video
            ref={videoRef}
            controls
            playsInline
            preload="metadata"
            poster={posterUrl}
            className="max-h-[500px] w-full rounded bg-black"
            data-engine={engine}
            data-phase={phase}
            onPlay={() => {
              if (phase === 'loading') wantPlay.current = true;
            }}
            onLoadedMetadata={(e) => ready(e.currentTarget)}
            onCanPlay={(e) => ready(e.currentTarget)}
            onProgress={(e) => {
              const v = e.currentTarget;
              if (v.readyState >= 3) setPhase('ready');
              if (v.duration > 0 && v.buffered.length) setProgress(v.buffered.end(v.buffered.length - 1) / v.duration);
            }}
            onError={(e) => {
              // Errors of a source being taken down, or of hls.js's own source, are not this source's.
              if (engine === 'hls.js' || e.currentTarget.getAttribute('src') !== source) return;
              const err = e.currentTarget.error;
              fail(causeOf(err?.code), err?.message || undefined);
            }}
          />
          {phase === 'loading' && progress < 0.1 && (
            <span className="pointer-events-none absolute left-2 top-2 rounded bg-black/60 px-1.5 text-xs text-white">Loading...</span>
          )}
        </>
      )}
    </div>
  );
}
