import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { devPagePolicyText, pagePolicyText } from './page-policy.ts';
import { chunkOf, chunkRulesPlugin } from './chunk-rules.ts';

const pkg = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as {
  version: string;
};

// Writes the page policy into index.html (the development server's variant
// when serving), and version.json and the service worker (whose cache is
// named after the build) into the output.
function sitePlugin(): Plugin {
  const build = Date.now();
  return {
    name: 'sorvalines-site',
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
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), sitePlugin(), chunkRulesPlugin()],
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
  },
});
