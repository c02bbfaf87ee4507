// The lightbox over the page, and the image wrapper that opens it.
import { useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { ChevronLeft, ChevronRight, X } from 'lucide-react';
import { ImageMenu } from '../../desktop';
import { applyImageProxy, displayImageUrl, isBlockedMedia } from './address';
import { lightbox, swipeStep, type LightboxImage } from './lightboxStore';
import { currentProxyTemplate, imageNotify } from './settings';

export function useLightbox() {
  return useSyncExternalStore(lightbox.subscribe, lightbox.get, lightbox.get);
}

/** The address the lightbox shows: the source through the proxy, unless refused. */
export function lightboxAddress(image: LightboxImage, template: string): string | null {
  if (!isBlockedMedia(image.src)) {
    const out = applyImageProxy(image.src, template);
    if (/^https:\/\//i.test(out)) return out;
  }
  return /^https:\/\//i.test(image.display) ? image.display : null;
}

export function Lightbox() {
  const state = useLightbox();
  const touch = useRef<{ x: number; y: number } | null>(null);
  const isOpen = state !== null;

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') lightbox.close();
      else if (e.key === 'ArrowRight') lightbox.move(1);
      else if (e.key === 'ArrowLeft') lightbox.move(-1);
      else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    const overflow = document.body.style.overflow;
    document.body.style.overflow = 'hidden';
    return () => {
      window.removeEventListener('keydown', onKey);
      document.body.style.overflow = overflow;
    };
  }, [isOpen]);

  if (!state) return null;
  const image = state.images[state.index] as LightboxImage;
  const shown = lightboxAddress(image, currentProxyTemplate());
  const many = state.images.length > 1;
  const stop = (e: React.SyntheticEvent) => e.stopPropagation();
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Image viewer"
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/85"
      onClick={() => lightbox.close()}
      onTouchStart={(e) => {
        const t = e.touches[0];
        if (t) touch.current = { x: t.clientX, y: t.clientY };
      }}
      onTouchEnd={(e) => {
        const t = e.changedTouches[0];
        const start = touch.current;
        touch.current = null;
        if (!t || !start) return;
        const step = swipeStep(t.clientX - start.x, t.clientY - start.y);
        if (step) lightbox.move(step);
      }}
      data-lightbox
    >
      <div className="absolute left-3 top-3 flex gap-3 text-sm text-white/80" onClick={stop}>
        {many && (
          <span data-lightbox-position>
            {state.index + 1} / {state.images.length}
          </span>
        )}
        <span>esc to exit</span>
      </div>
      <button
        type="button"
        aria-label="Close lightbox"
        className="absolute right-3 top-3 rounded-full bg-white/10 p-2 text-white"
        onClick={() => lightbox.close()}
      >
        <X className="h-5 w-5" />
      </button>
      {many && (
        <button
          type="button"
          aria-label="Previous image"
          className="absolute left-3 top-1/2 rounded-full bg-white/10 p-2 text-white"
          onClick={(e) => {
            stop(e);
            lightbox.move(-1);
          }}
        >
          <ChevronLeft className="h-6 w-6" />
        </button>
      )}
      {shown && (
        <div onClick={stop} className="max-h-[90vh] max-w-[92vw]">
          <ImageMenu url={shown} notify={imageNotify}>
            <img src={shown} alt={image.alt ?? ''} referrerPolicy="no-referrer" className="max-h-[85vh] max-w-[92vw] object-contain" />
          </ImageMenu>
        </div>
      )}
      {many && (
        <button
          type="button"
          aria-label="Next image"
          className="absolute right-3 top-1/2 rounded-full bg-white/10 p-2 text-white"
          onClick={(e) => {
            stop(e);
            lightbox.move(1);
          }}
        >
          <ChevronRight className="h-6 w-6" />
        </button>
      )}
      {/^https?:\/\//i.test(image.src) && (
        <a
          href={image.src}
          target="_blank"
          rel="noopener noreferrer"
          className="absolute bottom-3 right-3 text-sm text-white underline"
          onClick={stop}
        >
          Open original
        </a>
      )}
    </div>
  );
}

export interface ZoomableImageProps {
  src: string;
  originalSrc: string;
  alt?: string;
  gallery?: LightboxImage[];
  galleryIndex?: number;
  children: ReactNode;
}

/** Opens the lightbox on a primary click that did not end a long press. */
export function ZoomableImage({ src, originalSrc, alt, gallery, galleryIndex = 0, children }: ZoomableImageProps) {
  const pressedAt = useRef(0);
  return (
    <span
      className="block cursor-zoom-in"
      onPointerDown={() => {
        pressedAt.current = Date.now();
      }}
      onClick={(e) => {
        if (e.button !== 0) return;
        if (pressedAt.current && Date.now() - pressedAt.current > 500) return;
        e.stopPropagation();
        if (gallery && gallery.length) lightbox.open(gallery, galleryIndex);
        else lightbox.open([{ src: originalSrc, display: src, alt }], 0);
      }}
    >
      {children}
    </span>
  );
}

/** A gallery entry for a source address. */
export function galleryImage(src: string, template: string, alt?: string): LightboxImage {
  return { src, display: displayImageUrl(src, template) ?? '', alt };
}
