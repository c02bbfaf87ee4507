// The two length rules that cut long texts: Nostr codes and Markdown images
// count nothing, a run of white space counts once.
import { NOSTR_CODE_SOURCE } from './tokenize';

const MARKDOWN_IMAGE = '!\\[[^\\]]*\\]\\([^\\s)]*\\)';

function invisible(): RegExp {
  return new RegExp(`${NOSTR_CODE_SOURCE}|${MARKDOWN_IMAGE}`, 'g');
}

/** The number of characters a reader sees. */
export function visibleLength(text: string): number {
  const rest = text.replace(invisible(), '').replace(/\s+/g, ' ').trim();
  return [...rest].length;
}

interface Range {
  start: number;
  end: number;
}

function ranges(text: string, re: RegExp): Range[] {
  return [...text.matchAll(re)].map((m) => ({ start: m.index, end: m.index + m[0].length }));
}

/** The text cut after `n` visible characters (never inside a URL), with " …" when anything was cut. */
export function truncateVisible(text: string, n: number): string {
  const skip = ranges(text, invisible());
  const urls = ranges(text, /https?:\/\/\S+/g);
  let counted = 0;
  // A run of white space counts once, also when a hidden code or image splits it.
  let afterSpace = true;
  let i = 0;
  let cut = -1;
  let si = 0;
  while (i < text.length) {
    while (si < skip.length && (skip[si] as Range).end <= i) si++;
    const s = skip[si];
    if (s && s.start <= i) {
      i = s.end;
      continue;
    }
    if (counted >= n) {
      cut = i;
      break;
    }
    const ch = text.codePointAt(i) as number;
    const width = ch > 0xffff ? 2 : 1;
    if (/\s/.test(String.fromCodePoint(ch))) {
      if (!afterSpace) counted++;
      afterSpace = true;
      i += width;
      continue;
    }
    afterSpace = false;
    counted++;
    i += width;
  }
  if (cut < 0) return text;
  const url = urls.find((r) => cut > r.start && cut < r.end);
  if (url) cut = url.end;
  if (text.slice(cut).trim() === '') return text;
  return `${text.slice(0, cut).trimEnd()} …`;
}
