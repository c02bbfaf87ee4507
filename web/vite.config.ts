import { readdirSync, readFileSync } from 'node:fs';
import { basename, extname } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { pagePolicyText } from './page-policy.ts';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

// Page modules emitted as their own script, named after the module's file:
// src/bridge/hashCore.ts becomes /assets/hashCore.js. Each is the root of one
// chunk; the modules it alone reaches go with it. The entry is `index`.
const OWN_FILE_MODULES = [
  'NostrProvider',
  'hashCore',
  'idb',
  'cacheConfig',
  'rss',
  'AdvancedSettings',
  'useEmojiCollection',
  'ComposeDialog',
  'input',
  'ScanToZapDialog',
  'NIP19Page',
  'NotFound',
];

// Published libraries get a file named after the library (first match wins).
const nm = (names: string) => new RegExp(`[\\\\/]node_modules[\\\\/](${names})[\\\\/]`);
const LIBRARY_CHUNKS: ReadonlyArray<readonly [string, RegExp]> = [
  ['react', nm('react')],
  ['react-dom', nm('react-dom|scheduler|radix-ui|@radix-ui|@floating-ui|react-remove-scroll[^/\\\\]*|aria-hidden|use-callback-ref|use-sidecar|react-style-singleton|tslib|get-nonce|detect-node-es')],
  ['markdown', nm('react-markdown|remark-[^/\\\\]+|micromark[^/\\\\]*|mdast-[^/\\\\]+|unist-[^/\\\\]+|hast-[^/\\\\]+|unified|vfile[^/\\\\]*|bail|trough|is-plain-obj|devlop|decode-named-character-reference|character-entities[^/\\\\]*|property-information|space-separated-tokens|comma-separated-tokens|zwitch|longest-streak|markdown-table|ccount|escape-string-regexp|html-url-attributes|estree-util-is-identifier-name|style-to-[^/\\\\]+|inline-style-parser|trim-lines')],
  ['nostr', nm('nostr-tools|@noble|@scure|@nostrify|zod')],
  ['hls', nm('hls\\.js')],
];

function ownModuleName(id: string): string | null {
  const file = id.split('?')[0] ?? id;
  if (!/[\\/]web[\\/]src[\\/]/.test(file)) return null;
  const name = basename(file, extname(file));
  return OWN_FILE_MODULES.includes(name) ? name : null;
}

// The site's build step. One build number (the build time in milliseconds)
// names the service worker's cache, fills version.json and reaches the page as
// __SORV_BUILD__. It writes the page policy into index.html, and copies the
// hosting files of site/ (dot files included) into the output.
function sitePlugin(): Plugin {
  const build = Date.now();
  const siteDir = new URL('./site/', import.meta.url);
  return {
    name: 'sorvalines-site',
    config() {
      return {
        define: {
          __SORV_BUILD__: JSON.stringify(build),
          __SORV_VERSION__: JSON.stringify(pkg.version),
        },
      };
    },
    transformIndexHtml(html) {
      return html.replace('__PAGE_CSP__', pagePolicyText());
    },
    generateBundle() {
      this.emitFile({
        type: 'asset',
        fileName: 'version.json',
        source: JSON.stringify({ build, version: pkg.version }),
      });
      const worker = readFileSync(new URL('./service-worker/sw.js', import.meta.url), 'utf8');
      this.emitFile({
        type: 'asset',
        fileName: 'sw.js',
        source: worker.replace("'__BUILD__'", String(build)),
      });
      for (const entry of readdirSync(siteDir, { withFileTypes: true })) {
        if (!entry.isFile()) continue;
        this.emitFile({ type: 'asset', fileName: entry.name, source: readFileSync(new URL(entry.name, siteDir)) });
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), sitePlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
        codeSplitting: {
          groups: [
            { name: ownModuleName, debugName: 'own-file modules', priority: 10 },
            ...LIBRARY_CHUNKS.map(([name, test], i) => ({ name, test, priority: 5 - i })),
          ],
        },
      },
    },
  },
  server: { port: 3000, strictPort: true },
  test: {
    // Files that need a DOM say so with a `// @vitest-environment jsdom` line.
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}', 'tests/**/*.test.{ts,tsx}'],
    exclude: ['tests/browser/**', 'node_modules/**'],
    setupFiles: ['tests/setup.ts'],
  },
});
