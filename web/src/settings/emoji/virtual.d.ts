// The built-in pack's drawn emoji: shortcode → SHA-256 of its PNG, computed by
// the build from web/emoji/ (see builtin-emoji.ts at the package root).
declare module 'virtual:sorvalines-builtin-emoji' {
  export const CUSTOM_EMOJI_HASHES: Readonly<Record<string, string>>;
}
