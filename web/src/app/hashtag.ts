// The hashtag route ("/t/:hashtag").

/** The hashtag route's tag, lower-cased; null unless it is letters, digits and underscores. */
export function hashtagFromRoute(param: string | undefined): string | null {
  const tag = (param ?? '').replace(/^#/, '');
  return /^[\p{L}\p{N}_]+$/u.test(tag) ? tag.toLowerCase() : null;
}
