// A profile's about text: plain text with in-app links for Nostr codes and hashtags.
import { Link } from 'react-router';
import { htmlToText, looksLikeHtml } from '../cards';
import { aboutTokens } from './profileText';

export function AboutText({ text }: { text: string }) {
  const plain = looksLikeHtml(text) ? htmlToText(text) : text;
  return (
    <p className="whitespace-pre-wrap break-words leading-relaxed">
      {aboutTokens(plain).map((t, i) =>
        t.type === 'text' ? (
          <span key={i}>{t.text}</span>
        ) : t.type === 'nostr' ? (
          <Link key={i} to={`/${t.code}`} className="text-accent underline-offset-2 hover:underline">
            {t.text}
          </Link>
        ) : (
          <Link key={i} to={`/t/${encodeURIComponent(t.tag)}`} className="text-accent underline-offset-2 hover:underline">
            {t.text}
          </Link>
        ),
      )}
    </p>
  );
}
