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
  onClick?: (e: React.MouseEvent) => void;
}

export function EmojiImage({ url, alt, textOnly, onClick }: EmojiImageProps) {
  const settings = useMediaSettings();
  const src = displayImageUrl(url, settings.proxyTemplate, 'small');
  if (textOnly || settings.textOnly || !src) return <>{alt}</>;
  const size = emojiSize(url);
  return (
    <img
      src={src}
      alt={alt}
      title={alt}
      width={size}
      height={size}
      loading="lazy"
      referrerPolicy="no-referrer"
      className="inline-block align-middle"
      style={{ width: size, height: size }}
      onClick={onClick}
    />
  );
}
