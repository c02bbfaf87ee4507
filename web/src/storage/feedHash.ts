// The short text hash of feed query keys and feed signatures.

/** 32-bit FNV-1a over UTF-16 code units, in base 36, ":", and the text length in base 36. */
export function feedHash(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return `${h.toString(36)}:${text.length.toString(36)}`;
}
