// The built-in pack: standard emoji as images of the public emoji-image set,
// and our own drawings at their content-addressed Blossom addresses.
import { CUSTOM_EMOJI_HASHES } from 'virtual:sorvalines-builtin-emoji';
import type { EmojiItem, EmojiPack } from './sets';

/** The public emoji-image set (version 14.0.2, 72 × 72 PNG files named by code points). */
export const EMOJI_IMAGE_BASE = 'https://cdn.jsdelivr.net/gh/twitter/twemoji@14.0.2/assets/72x72/';
/** Where the drawn emoji of the built-in pack are published, by SHA-256. */
export const CUSTOM_EMOJI_HOST = 'https://blossom.primal.net/';

export const BUILT_IN_NAME = 'Sorvalines-Default';
export const BUILT_IN_D = 'sorvalines-default';
export const BUILT_IN_PUBKEY = 'built-in';

export const STANDARD_EMOJI: ReadonlyArray<readonly [string, string]> = [
  ['sv-smile-open', '1f603'],
  ['sv-grin', '1f601'],
  ['sv-lol', '1f606'],
  ['sv-rofl', '1f923'],
  ['sv-lol-tears', '1f602'],
  ['sv-smile', '1f642'],
  ['sv-smile-upsidedown', '1f643'],
  ['sv-wink', '1f609'],
  ['sv-blush', '1f60a'],
  ['sv-love', '1f60d'],
  ['sv-heartstruck', '1f970'],
  ['sv-starstruck', '1f929'],
  ['sv-blowkiss', '1f618'],
  ['sv-teary', '1f972'],
  ['sv-consider', '1f914'],
  ['sv-deadpan', '1f610'],
  ['sv-woops', '1f62c'],
  ['sv-sure', '1f644'],
  ['sv-looking', '1f440'],
  ['sv-shades', '1f60e'],
  ['sv-sadface', '1f61e'],
  ['sv-frown', '1f641'],
  ['sv-frown2', '2639'],
  ['sv-wow', '1f62e'],
  ['sv-surprise', '1f62f'],
  ['sv-shocked', '1f631'],
  ['sv-sad', '1f625'],
  ['sv-weepy', '1f622'],
  ['sv-crying', '1f62d'],
  ['sv-yawn', '1f971'],
  ['sv-ded', '1f635'],
  ['emoji_1f4a9', '1f4a9'],
  ['sv-clown', '1f921'],
  ['sv-alien', '1f47d'],
  ['sv-robot', '1f916'],
  ['sv-wave', '1f44b'],
  ['sv-ok', '1f44c'],
  ['sv-ohm', '1f549'],
  ['sv-peace', '270c'],
  ['sv-pura-vida', '1f919'],
  ['sv-fu', '1f595'],
  ['sv-thumbsup', '1f44d'],
  ['sv-thumbsdown', '1f44e'],
  ['sv-fist', '270a'],
  ['sv-fist-bump', '1f44a'],
  ['sv-clap', '1f44f'],
  ['sv-hands-heart', '1faf6'],
  ['sv-prayer', '1f64f'],
  ['sv-flex', '1f4aa'],
  ['sv-flex-robot', '1f9be'],
  ['sv-heart-red', '2764'],
  ['sv-heart-orange', '1f9e1'],
  ['sv-heart-yellow', '1f49b'],
  ['sv-lightbulb', '1f4a1'],
];

/** The drawn entries, in order (their images are web/emoji/<shortcode>.png). */
export const CUSTOM_EMOJI: readonly string[] = [
  'sv-banana',
  'sv-spam',
  'sv-100',
  'sv-anarchy',
  'sv-cashu',
  'sv-wtf',
  'sv-homerdisappear',
  'sv-nice',
  'sv-elristas',
  'sv-beautiful',
  'sv-futurama-sus',
  'sv-myman',
  'sv-yeschad',
  'sv-btcoaster',
  'sv-cheers-ldc',
  'sv-nostrich-run',
  'sv-nodyes',
  'sv-yes',
  'sv-excited',
  'sv-typingcat',
  'sv-tapshead',
  'sv-freedom',
  'sv-pepedance',
  'sv-peepoLeave',
  'sv-catrave',
];

function customUrl(shortcode: string): string {
  const hash = CUSTOM_EMOJI_HASHES[shortcode];
  if (!hash) throw new Error(`no image for the built-in emoji ${shortcode}`);
  return `${CUSTOM_EMOJI_HOST}${hash}.png`;
}

export const BUILT_IN_EMOJI: readonly EmojiItem[] = [
  ...STANDARD_EMOJI.map(([shortcode, hex]) => ({ shortcode, url: `${EMOJI_IMAGE_BASE}${hex}.png` })),
  ...CUSTOM_EMOJI.map((shortcode) => ({ shortcode, url: customUrl(shortcode) })),
];

export const BUILT_IN_PACK: EmojiPack = {
  name: BUILT_IN_NAME,
  dTag: BUILT_IN_D,
  pubkey: BUILT_IN_PUBKEY,
  emojis: BUILT_IN_EMOJI,
};

const CHAR_FILE = /\/([0-9a-f]{4,6}(?:-[0-9a-f]{4,6})*)\.png$/i;

const builtInChars = new Map<string, string>();
for (const e of BUILT_IN_EMOJI) {
  const m = CHAR_FILE.exec(e.url);
  if (m?.[1]) builtInChars.set(e.shortcode, String.fromCodePoint(...m[1].split('-').map((h) => parseInt(h, 16))));
}

/** The character sequence of a built-in emoji shown from the emoji-image set, else null. */
export function builtInEmojiChar(shortcode: string): string | null {
  return builtInChars.get(shortcode) ?? null;
}
