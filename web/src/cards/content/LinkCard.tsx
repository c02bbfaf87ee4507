// A web link in a note: a card with the host and the full URL, and the
// inline form used inside Markdown.
import { useState, type ReactNode } from 'react';
import { LinkButtons, LinkMenu, useLinkClick } from './LinkButtons';
import { isLinkableUrl, linkHost } from './links';

export function LinkCard({ url }: { url: string }) {
  const [full, setFull] = useState(false);
  const [onClick, dialog] = useLinkClick(url);
  if (!isLinkableUrl(url)) return <span className="break-all text-muted">{url}</span>;
  const href = url.trim();
  return (
    <span className="my-1 flex items-start gap-1 rounded border border-border p-2" data-link-card>
      <LinkMenu url={href}>
        <a href={href} target="_blank" rel="noopener noreferrer nofollow" className="min-w-0 flex-1 no-underline" onClick={onClick}>
          <span className="block text-sm font-medium">{linkHost(href)}</span>
          <span className={full ? 'block break-all text-xs text-muted' : 'block truncate text-xs text-muted'}>{href}</span>
        </a>
      </LinkMenu>
      <button
        type="button"
        className="shrink-0 text-xs text-muted underline"
        onClick={(e) => {
          e.stopPropagation();
          setFull(!full);
        }}
      >
        {full ? 'Collapse URL' : 'Show full URL'}
      </button>
      <LinkButtons url={href} />
      {dialog}
    </span>
  );
}

export function InlineLink({ url, children }: { url: string; children: ReactNode }) {
  const [onClick, dialog] = useLinkClick(url);
  const href = url.trim();
  return (
    <span className="inline">
      <LinkMenu url={href}>
        <a href={href} target="_blank" rel="noopener noreferrer nofollow" className="text-accent underline" onClick={onClick}>
          {children}
        </a>
      </LinkMenu>
      <LinkButtons url={href} small />
      {dialog}
    </span>
  );
}
