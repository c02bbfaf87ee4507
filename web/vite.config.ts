import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { devPagePolicyText, pagePolicyText } from './page-policy.ts';
import { chunkOf, chunkRulesPlugin } from './chunk-rules.ts';
import { builtInEmojiPlugin } from './builtin-emoji.ts';
import { buildStamp } from './build-stamp.ts';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

// The site's build step. One build number (the build's own stamp, see
// build-stamp.ts) names the service worker's cache, fills version.json and
// reaches the page as __SORV_BUILD__. It writes the page policy into index.html (the development
// server's variant when serving), and copies the hosting files of site/ (dot
// files included) into the output.
function sitePlugin(): Plugin {
  const build = buildStamp(process.env, Date.now());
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
    transformIndexHtml(html, ctx) {
      return html.replace('__PAGE_CSP__', ctx.server ? devPagePolicyText() : pagePolicyText());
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
    // A host's not-found page is the page itself, byte for byte (its router shows the not-found view).
    writeBundle(options, bundle) {
      const page = bundle['index.html'];
      if (!options.dir || !page || page.type !== 'asset') return;
      writeFileSync(join(options.dir, '404.html'), page.source);
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), sitePlugin(), builtInEmojiPlugin(), chunkRulesPlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rolldownOptions: {
      preserveEntrySignatures: false,
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
        // Each module goes where its rule says, without taking its
        // dependencies along. Chunks evaluate their imports first, so the
        // written order holds as long as no two chunks import each other
        // (checked after every build).
        codeSplitting: {
          includeDependenciesRecursively: false,
          groups: [{ name: (id: string) => chunkOf(id), debugName: 'chunk rules' }],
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
    // Some suites drive thousands of IndexedDB records or real sockets; a
    // loaded 2-core machine needs room beyond the 5 s default.
    testTimeout: 30_000,
    hookTimeout: 30_000,
    // Console lines go straight to the output instead of through the runner's
    // messages: a mounted app's background work may log just as a file ends,
    // and a message still on its way then failed the whole run on a busy
    // machine ("Closing rpc while onUserConsoleLog was pending").
    disableConsoleIntercept: true,
  },
});
