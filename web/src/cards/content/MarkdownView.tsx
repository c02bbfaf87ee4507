// Markdown drawn without raw HTML: only http(s) links and images (through
// the media rules), custom emoji in text, images behind the size gate.
import { Children, useState, type ReactNode } from 'react';
import { ImageIcon } from 'lucide-react';
import Markdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { ImageMenu } from '../../desktop';
import { displayImageUrl } from '../media/address';
import { SizeGatedImage } from '../media/SizeGatedImage';
import { imageNotify, useMediaSettings, useOpened } from '../media/settings';
import { EmojiImage } from './EmojiImage';
import { InlineLink } from './LinkCard';
import { isLinkableUrl } from './links';
import { splitEmoji } from './tokenize';

interface MdNode {
  type: string;
  value?: string;
  children?: MdNode[];
}

/** Raw HTML in Markdown is shown as the text it is, never as markup. */
export function remarkHtmlAsText() {
  return (tree: MdNode) => {
    const stack: MdNode[] = [tree];
    while (stack.length) {
      const node = stack.pop() as MdNode;
      if (node.type === 'html') node.type = 'text';
      if (node.children) stack.push(...node.children);
    }
  };
}

/** Keeps http(s) addresses only; every other address becomes empty. */
export function markdownUrl(url: string): string {
  return isLinkableUrl(url) ? url.trim() : '';
}

function withEmoji(children: ReactNode, emoji: ReadonlyMap<string, string>, textOnly: boolean): ReactNode {
  if (emoji.size === 0) return children;
  return Children.map(children, (child) => {
    if (typeof child !== 'string') return child;
    return splitEmoji(child, emoji).map((p, i) =>
      p.type === 'emoji' ? <EmojiImage key={i} url={p.value} alt={p.alt ?? ''} textOnly={textOnly} /> : p.value,
    );
  });
}

function MarkdownImage({ src, alt, blurMedia }: { src?: string; alt?: string; blurMedia: boolean }) {
  const settings = useMediaSettings();
  const [failed, setFailed] = useState(false);
  const url = typeof src === 'string' ? src : '';
  // Withheld as any note image is, and revealed for the page's life once clicked (the same per-URL memory).
  const withheld = settings.mode !== 'full' || blurMedia;
  const [revealed, reveal] = useOpened('media', url, `${withheld ? 'w' : ''}${blurMedia ? 'b' : ''}${settings.showAllEmbeds ? 'a' : ''}`);
  const display = url ? displayImageUrl(url, settings.proxyTemplate) : null;
  const label = alt || url;
  if (settings.textOnly || failed || !display) {
    return isLinkableUrl(url) ? <InlineLink url={url}>{label}</InlineLink> : <span className="text-muted">{alt}</span>;
  }
  if (withheld && !revealed) {
    return (
      <button
        type="button"
        className="inline-flex items-center gap-2 rounded border border-border bg-surface-2 px-2 py-1 text-left text-xs text-muted"
        onClick={(e) => {
          e.stopPropagation();
          reveal();
        }}
      >
        <ImageIcon className="h-3.5 w-3.5" /> Click to load image
      </button>
    );
  }
  // The probe sizes the address that is loaded, so it too goes through the user's image proxy.
  return (
    <ImageMenu url={display} notify={imageNotify}>
      <span className="inline-block">
        <SizeGatedImage src={display} alt={alt} className="max-h-[500px] max-w-full rounded" onError={() => setFailed(true)} />
      </span>
    </ImageMenu>
  );
}

export interface MarkdownViewProps {
  text: string;
  emoji: ReadonlyMap<string, string>;
  textOnly: boolean;
  /** Images wait for a click, as the card's other media do. */
  blurMedia?: boolean;
}

export function MarkdownView({ text, emoji, textOnly, blurMedia = false }: MarkdownViewProps) {
  const e = (c: ReactNode) => withEmoji(c, emoji, textOnly);
  const heading = ({ children }: { children?: ReactNode }) => <p className="my-1 font-bold">{e(children)}</p>;
  const components: Components = {
    h1: heading,
    h2: heading,
    h3: heading,
    h4: heading,
    h5: heading,
    h6: heading,
    p: ({ children }) => <p className="my-1">{e(children)}</p>,
    a: ({ href, children }) =>
      href && isLinkableUrl(href) ? <InlineLink url={href}>{e(children)}</InlineLink> : <span>{e(children)}</span>,
    code: ({ children, className }) => <code className={`${className ?? ''} rounded bg-surface-2 px-1 font-mono text-[0.9em]`}>{children}</code>,
    pre: ({ children }) => <pre className="my-1 overflow-x-auto rounded bg-surface-2 p-2 text-xs">{children}</pre>,
    blockquote: ({ children }) => <blockquote className="my-1 border-l-2 border-border pl-2 text-muted">{children}</blockquote>,
    ul: ({ children, className }) => (
      <ul className={className?.includes('contains-task-list') ? 'my-1 list-none pl-1' : 'my-1 list-disc pl-5'}>{children}</ul>
    ),
    ol: ({ children }) => <ol className="my-1 list-decimal pl-5">{children}</ol>,
    li: ({ children }) => <li>{e(children)}</li>,
    input: ({ checked }) => <input type="checkbox" checked={!!checked} readOnly disabled className="mr-1 align-middle" />,
    hr: () => <hr className="my-2 border-border" />,
    table: ({ children }) => (
      <div className="my-1 overflow-x-auto">
        <table className="border-collapse text-sm">{children}</table>
      </div>
    ),
    th: ({ children }) => <th className="border border-border px-2 py-0.5 text-left">{e(children)}</th>,
    td: ({ children }) => <td className="border border-border px-2 py-0.5">{e(children)}</td>,
    del: ({ children }) => <del>{e(children)}</del>,
    strong: ({ children }) => <strong>{e(children)}</strong>,
    em: ({ children }) => <em>{e(children)}</em>,
    img: ({ src, alt }) => <MarkdownImage src={typeof src === 'string' ? src : undefined} alt={alt} blurMedia={blurMedia} />,
  };
  return (
    <div className="markdown whitespace-normal break-words" data-markdown>
      <Markdown remarkPlugins={[remarkGfm, remarkHtmlAsText]} urlTransform={markdownUrl} components={components}>
        {text}
      </Markdown>
    </div>
  );
}
