// A classified listing (kind 30402).
import type { ReactNode } from 'react';
import { MapPin } from 'lucide-react';
import type { NostrEvent } from 'nostr-tools';
import { MediaEmbed } from '../media/MediaEmbed';
import { readListing } from './parse';

/** A classified listing; `description` is its content as the caller draws note content. */
export function ListingCard({ event, bare = false, blurMedia, description }: { event: NostrEvent; bare?: boolean; blurMedia?: boolean; description: ReactNode }) {
  const l = readListing(event);
  const badge = 'rounded-full bg-surface-2 px-2 py-0.5 text-xs';
  const first = l.images[0];
  return (
    <div className={bare ? '' : 'rounded border border-border p-2'} data-kind-body="listing">
      {first && (
        <div className="relative">
          <MediaEmbed url={first} blurMedia={blurMedia} />
          {l.status === 'sold' ? (
            <span className="absolute left-2 top-2 rounded bg-destructive px-2 text-xs text-destructive-foreground">Sold</span>
          ) : l.stock === 0 ? (
            <span className="absolute left-2 top-2 rounded bg-destructive px-2 text-xs text-destructive-foreground">Out of stock</span>
          ) : null}
          {l.images.length > 1 && <span className="absolute bottom-2 right-2 rounded bg-black/60 px-1.5 text-xs text-white">+{l.images.length - 1}</span>}
        </div>
      )}
      <div className="mt-1 flex flex-wrap items-center gap-2">
        <span className="font-semibold">{l.title}</span>
        {l.price && <span className={badge}>{l.price}</span>}
        {l.visibility === 'pre-order' && <span className={badge}>Pre-order</span>}
        {l.visibility === 'hidden' && <span className={badge}>Hidden</span>}
        {l.stock !== undefined && l.stock > 0 && <span className={badge}>{l.stock} in stock</span>}
      </div>
      {l.location && (
        <div className="flex items-center gap-1 text-sm text-muted">
          <MapPin className="h-3.5 w-3.5" /> {l.location}
        </div>
      )}
      {l.summary && <p className="text-sm">{l.summary}</p>}
      {l.specs.length > 0 && (
        <ul className="text-sm">
          {l.specs.slice(0, 6).map(([name, value], i) => (
            <li key={i}>
              {name}: {value}
            </li>
          ))}
        </ul>
      )}
      {event.content.trim() && description}
    </div>
  );
}
