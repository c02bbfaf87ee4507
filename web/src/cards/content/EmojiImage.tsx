// A custom emoji: its image (80 px for GIFs, else 24 px), or the colon form
// in text-only mode or when its address may not load.
import { displayImageUrl } from '../media/address';
import { useMediaSettings } from '../media/settings';

export function emojiSize(url: string): number {
  return url.toLowerCase().endsWith('.gif') || url.toLowerCase().includes('.gif?') ? 80 : 24;
}

export interface EmojiImageProps {
  url: string;
  /** The colon form. */
  alt: string;
  textOnly?: boolean;
  /** About as high as the text around it (in names), not 24/80 px. */
  textHigh?: boolean;
  onClick?: (e: React.MouseEvent) => void;
}

export function EmojiImage({ url, alt, textOnly, textHigh, onClick }: EmojiImageProps) {
  const settings = useMediaSettings();
  const src = displayImageUrl(url, settings.proxyTemplate, 'small');
  if (textOnly || settings.textOnly || !src) return <>{alt}</>;
  const size = emojiSize(url);
  return (
    <img
      src={src}
      alt={alt}
      title={alt}
      width={textHigh ? undefined : size}
      height={textHigh ? undefined : size}
      loading="lazy"
      referrerPolicy="no-referrer"
      className={textHigh ? 'inline-block h-[1.2em] w-auto max-w-[3em] object-contain align-text-bottom' : 'inline-block align-middle'}
      style={textHigh ? undefined : { width: size, height: size }}
      onClick={onClick}
    />
  );
}
