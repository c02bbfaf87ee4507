// One media item of a note: a video, an image, an outside player or a link
// preview, each under the media mode and the user's choices.
import { useMemo, useState } from 'react';
import { ExternalLink, Film, ImageIcon, Play, UtensilsCrossed } from 'lucide-react';
import { isVessa } from '../../bridge';
import { ImageMenu, openExternal } from '../../desktop';
import { LinkButtons } from '../content/LinkButtons';
import { isLinkableUrl } from '../content/links';
import { displayImageUrl, isImageUrl, isMediaDomain, isVideoUrl, mediaCandidates } from './address';
import { Iframe } from './Iframe';
import type { LightboxImage } from './lightboxStore';
import { ZoomableImage } from './Lightbox';
import { MAIN_VIDEO_SERVICE, linkPreviewFor, playerFor, serviceLabel, type Player } from './players';
import { SizeGatedImage } from './SizeGatedImage';
import { imageNotify, useMediaSettings, useOpened } from './settings';
import { useVideoTitle } from './titles';
import { VideoPlayer } from './VideoPlayer';

export interface MediaEmbedProps {
  url: string;
  blurMedia?: boolean;
  poster?: string;
  isVideo?: boolean;
  sha256?: string;
  fallbacks?: readonly string[];
  gallery?: LightboxImage[];
  galleryIndex?: number;
}

/** A link drawn plainly: http(s) as a link, anything else as muted text. */
export function PlainLink({ url }: { url: string }) {
  if (!isLinkableUrl(url)) return <span className="break-all text-muted">{url}</span>;
  return (
    <a href={url.trim()} target="_blank" rel="noopener noreferrer nofollow" className="break-all text-accent underline" onClick={(e) => e.stopPropagation()}>
      {url}
    </a>
  );
}

function LoadBar({ label, onClick, children }: { label: string; onClick: () => void; children?: React.ReactNode }) {
  return (
    <div className="flex items-center gap-2 rounded border border-border bg-surface-2 px-2 py-1.5 text-sm">
      <button
        type="button"
        className="flex min-w-0 flex-1 items-center gap-2 text-left"
        onClick={(e) => {
          e.stopPropagation();
          onClick();
        }}
      >
        <Play className="h-4 w-4 shrink-0" />
        <span className="truncate">{label}</span>
      </button>
      {children}
    </div>
  );
}

export function MediaEmbed(props: MediaEmbedProps) {
  const { url, blurMedia = false, poster, isVideo, sha256, fallbacks, gallery, galleryIndex } = props;
  const settings = useMediaSettings();
  const withheld = settings.mode !== 'full' || blurMedia;
  const state = `${withheld ? 'w' : ''}${blurMedia ? 'b' : ''}${settings.showAllEmbeds ? 'a' : ''}`;
  const [revealed, reveal] = useOpened('media', url, state);
  const [asVideo, setAsVideo] = useState(false);
  const [candidateIndex, setCandidateIndex] = useState(0);
  const candidates = useMemo(
    () => mediaCandidates(url, { fallbacks, sha256, servers: settings.blossomServers }),
    [url, fallbacks, sha256, settings.blossomServers],
  );

  if (!isLinkableUrl(url)) return <PlainLink url={url} />;

  if (isVideo || isVideoUrl(url) || asVideo) {
    if (settings.textOnly) return <PlainLink url={url} />;
    if (withheld && !revealed) return <LoadBar label="Click to load video" onClick={reveal} />;
    return <VideoPlayer sources={candidates} poster={poster} />;
  }

  if (isImageUrl(url)) {
    if (settings.textOnly) return <PlainLink url={url} />;
    if (withheld && !revealed)
      return (
        <button
          type="button"
          className="flex w-full items-center gap-2 rounded border border-border bg-surface-2 px-2 py-1 text-left text-xs text-muted"
          onClick={(e) => {
            e.stopPropagation();
            reveal();
          }}
        >
          <ImageIcon className="h-3.5 w-3.5" /> Click to load image
        </button>
      );
    const loadable = candidates.filter((c) => displayImageUrl(c, settings.proxyTemplate) !== null);
    const current = loadable[candidateIndex];
    const display = current ? displayImageUrl(current, settings.proxyTemplate) : null;
    if (!current || !display) return <PlainLink url={url} />;
    return (
      <ImageMenu url={display} notify={imageNotify}>
        <span className="block">
          <ZoomableImage src={display} originalSrc={url} gallery={gallery} galleryIndex={galleryIndex}>
            <SizeGatedImage
              src={display}
              className="max-h-[500px] max-w-full rounded object-contain"
              onError={() => {
                if (candidateIndex + 1 < loadable.length) setCandidateIndex(candidateIndex + 1);
                else if (isMediaDomain(url)) setAsVideo(true);
                else setCandidateIndex(loadable.length);
              }}
            />
          </ZoomableImage>
        </span>
      </ImageMenu>
    );
  }

  const player = playerFor(url);
  if (player) return <PlayerEmbed url={url} player={player} withheld={withheld} revealed={revealed} reveal={reveal} />;

  const preview = linkPreviewFor(url);
  if (preview) {
    if (settings.textOnly) return null;
    const Icon = preview.kind === 'recipe' ? UtensilsCrossed : Film;
    return (
      <a
        href={url}
        target="_blank"
        rel="noopener noreferrer nofollow"
        className="flex items-center gap-3 rounded border border-border p-2 no-underline"
        onClick={(e) => e.stopPropagation()}
      >
        <Icon className="h-6 w-6 shrink-0 text-muted" />
        <span className="min-w-0">
          <span className="block text-sm font-medium">{preview.title}</span>
          {preview.description && <span className="block truncate text-xs text-muted">{preview.description}</span>}
        </span>
      </a>
    );
  }
  return <PlainLink url={url} />;
}

function PlayerEmbed({
  url,
  player,
  withheld,
  revealed,
  reveal,
}: {
  url: string;
  player: Player;
  withheld: boolean;
  revealed: boolean;
  reveal: () => void;
}) {
  const settings = useMediaSettings();
  const label = serviceLabel(player.service);
  const isMain = player.service === MAIN_VIDEO_SERVICE;
  const title = useVideoTitle(isMain && !revealed && !settings.textOnly ? url : null);
  if (settings.textOnly) return <PlainLink url={url} />;
  const refused = (isVessa && isMain) || player.pageOnly;
  if (refused) {
    const reason = player.pageOnly
      ? `${label} page links cannot play here; only its embed links can.`
      : `${label} does not play inside the desktop app.`;
    return (
      <div className="rounded border border-border bg-surface-2 p-2 text-sm" data-player-refused={player.service}>
        <div className="font-medium">{label} video</div>
        <div className="text-muted">{reason}</div>
        {title.data?.title && <div className="mt-1 truncate">{title.data.title}</div>}
        <button
          type="button"
          className="mt-2 inline-flex items-center gap-1 rounded border border-border px-2 py-0.5"
          onClick={(e) => {
            e.stopPropagation();
            openExternal(url);
          }}
        >
          Open in browser <ExternalLink className="h-3.5 w-3.5" />
        </button>
      </div>
    );
  }
  if (!revealed && (!settings.showAllEmbeds || withheld)) {
    const text = `Click to load ${label}${title.data?.title ? ` — ${title.data.title}` : ''}`;
    return (
      <LoadBar label={text} onClick={reveal}>
        {isMain && <LinkButtons url={url} small />}
      </LoadBar>
    );
  }
  const frameClass =
    player.aspect === 'video' ? 'aspect-video w-full' : player.aspect === 'audio' ? 'h-[152px] w-full' : 'aspect-square w-full max-w-[400px]';
  return (
    <div onClick={(e) => e.stopPropagation()}>
      <Iframe
        src={player.embedUrl}
        title={`${label} player`}
        className={`${frameClass} rounded border-0`}
        allow="autoplay; encrypted-media; picture-in-picture; fullscreen"
        sandbox="allow-scripts allow-presentation allow-same-origin allow-popups allow-popups-to-escape-sandbox"
        referrerPolicy="strict-origin-when-cross-origin"
        allowFullScreen
      />
      {isVessa && (
        <p className="mt-1 text-xs text-muted">
          If this {label} player doesn’t load in the desktop app,{' '}
          <button type="button" className="underline" onClick={() => openExternal(url)}>
            open it in your browser
          </button>
          .
        </p>
      )}
    </div>
  );
}

