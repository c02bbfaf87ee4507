// Builds the zaps and profiles test page into web/dist-zaps-fixture.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { builtInEmojiPlugin } from '../../../builtin-emoji.ts';
import { buildStamp } from '../../../build-stamp.ts';

const pkg = JSON.parse(readFileSync(new URL('../../../package.json', import.meta.url), 'utf8')) as { version: string };

export default defineConfig({
  // The page's build constants, as the site build sets them.
  define: {
    __SORV_BUILD__: JSON.stringify(buildStamp(process.env, Date.now())),
    __SORV_VERSION__: JSON.stringify(pkg.version),
  },
  root: fileURLToPath(new URL('.', import.meta.url)),
  plugins: [react(), tailwindcss(), builtInEmojiPlugin()],
  logLevel: 'warn',
  build: {
    outDir: fileURLToPath(new URL('../../../dist-zaps-fixture', import.meta.url)),
    emptyOutDir: true,
    sourcemap: false,
    chunkSizeWarningLimit: 4_000,
  },
});
