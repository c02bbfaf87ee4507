#!/usr/bin/env node
// Starts the rig's servers for a browser test and prints their addresses as
// one JSON line, then runs until SIGTERM or SIGINT.
//   node tests/rig/serve.mjs '{"relays":2,"feedProxy":true,"tls":true}'
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';

const request = JSON.parse(process.argv[2] ?? '{}');
const { module } = await runnerImport(fileURLToPath(new URL('./serve-main.ts', import.meta.url)), {
  configFile: false,
  logLevel: 'error',
});
const { info, stop } = await module.serve(request);
process.stdout.write(JSON.stringify(info) + '\n');
const end = async () => {
  await stop();
  process.exit(0);
};
process.on('SIGTERM', end);
process.on('SIGINT', end);
