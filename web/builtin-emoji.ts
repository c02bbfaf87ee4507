// The drawn emoji of the built-in pack are published at content-addressed
// Blossom addresses. This plugin reads their PNG files (web/emoji/) and hands
// the page each one's SHA-256, so the addresses always match the files built.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

export const BUILTIN_EMOJI_ID = 'virtual:sorvalines-builtin-emoji';
// A resolved id under src/settings/emoji, so the chunk rules place it with the emoji module.
const RESOLVED = fileURLToPath(new URL('./src/settings/emoji/builtInHashes.virtual.ts', import.meta.url));
const EMOJI_DIR = new URL('./emoji/', import.meta.url);

export function builtInEmojiHashes(dir: URL = EMOJI_DIR): Record<string, string> {
  const out: Record<string, string> = {};
  for (const file of readdirSync(dir).sort()) {
    if (!file.endsWith('.png')) continue;
    out[file.slice(0, -4)] = createHash('sha256').update(readFileSync(new URL(file, dir))).digest('hex');
  }
  return out;
}

export function builtInEmojiPlugin(): Plugin {
  return {
    name: 'sorvalines-builtin-emoji',
    resolveId(id) {
      return id === BUILTIN_EMOJI_ID ? RESOLVED : null;
    },
    load(id) {
      if (id !== RESOLVED) return null;
      // Each file, not the folder: a folder as a watched file is taken for an import in the browser-like test environment.
      for (const file of readdirSync(EMOJI_DIR)) if (file.endsWith('.png')) this.addWatchFile(fileURLToPath(new URL(file, EMOJI_DIR)));
      return `export const CUSTOM_EMOJI_HASHES = Object.freeze(${JSON.stringify(builtInEmojiHashes())});\n`;
    },
  };
}
