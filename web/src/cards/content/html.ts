// Notes that arrive as HTML are shown as their text: the sanitizer keeps no
// element at all, then a bounded decoder turns character references back
// into characters. The result is only ever set as text.
import DOMPurify from 'dompurify';

const HTML_TAG =
  /<(?:a|abbr|article|aside|b|blockquote|body|br|code|dd|del|div|dl|dt|em|figcaption|figure|footer|h[1-6]|head|header|hr|html|i|iframe|img|ins|li|main|mark|nav|ol|p|pre|q|s|section|small|span|strong|sub|sup|table|tbody|td|th|thead|tr|u|ul|script|style|video|audio|source)(?:\s|>|\/>)/i;

export function looksLikeHtml(text: string): boolean {
  return HTML_TAG.test(text);
}

const NAMED: Readonly<Record<string, string>> = {
  amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0', hellip: '…', mdash: '—', ndash: '–',
  lsquo: '‘', rsquo: '’', ldquo: '“', rdquo: '”', copy: '©', reg: '®', trade: '™', deg: '°', middot: '·',
  bull: '•', laquo: '«', raquo: '»', times: '×', divide: '÷', euro: '€', pound: '£', yen: '¥', cent: '¢',
};

function fromCode(code: number, raw: string): string {
  if (!Number.isFinite(code) || code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return raw;
  return String.fromCodePoint(code);
}

/** Decodes "&#x…;" (1–6 hex digits), "&#…;" (1–7 digits) and the known names; anything else stays as written. */
export function decodeEntities(text: string): string {
  return text.replace(/&(?:#[xX]([0-9a-fA-F]{1,6})|#([0-9]{1,7})|([A-Za-z0-9]{2,32}));/g, (raw, hex?: string, dec?: string, name?: string) => {
    if (hex !== undefined) return fromCode(parseInt(hex, 16), raw);
    if (dec !== undefined) return fromCode(parseInt(dec, 10), raw);
    return NAMED[(name as string).toLowerCase()] ?? raw;
  });
}

/** The text of an HTML document: no elements kept (their text is), references decoded. */
export function htmlToText(html: string): string {
  const clean = DOMPurify.sanitize(html, { ALLOWED_TAGS: [], ALLOWED_ATTR: [], KEEP_CONTENT: true });
  return decodeEntities(String(clean));
}
