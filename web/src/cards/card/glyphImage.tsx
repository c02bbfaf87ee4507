// A custom emoji as an image (through the media proxy), or its shortcode in
// text-only mode or when the address is not shown.
import { cn } from '../../ui/input';
import { displayImageUrl } from '../media/address';
import { useMediaSettings } from '../media/settings';

export function EmojiGlyphImage({ url, shortcode, className }: { url: string; shortcode: string; className?: string }) {
  const settings = useMediaSettings();
  const src = displayImageUrl(url, settings.proxyTemplate, 'small');
  const alt = `:${shortcode}:`;
  if (!src || settings.textOnly) return <span className={cn('text-xs text-muted', className)}>{alt}</span>;
  return <img src={src} alt={alt} title={alt} className={cn('inline h-5 w-5 object-contain', className)} loading="lazy" referrerPolicy="no-referrer" />;
}
