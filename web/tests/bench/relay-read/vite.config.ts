// Builds the relay-read benchmark script into web/dist-bench/relay-read.js.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

export default defineConfig({
  define: { 'process.env.NODE_ENV': '"production"', __SORV_BUILD__: '0', __SORV_VERSION__: '"bench"' },
  logLevel: 'warn',
  publicDir: false,
  build: {
    outDir: fileURLToPath(new URL('../../../dist-bench', import.meta.url)),
    emptyOutDir: true,
    sourcemap: false,
    lib: {
      entry: fileURLToPath(new URL('./main.ts', import.meta.url)),
      name: 'SorvRelayBench',
      formats: ['iife'],
      fileName: () => 'relay-read.js',
    },
  },
});
