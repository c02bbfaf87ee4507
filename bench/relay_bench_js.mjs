// The browser-style read of the same relays, in its own process: nostr-tools'
// SimplePool (which verifies every new event's signature). Prints one JSON line.
import { createRequire } from 'node:module';
import path from 'node:path';

const [urlsJson, filterJson] = process.argv.slice(2);
const require = createRequire(path.join(process.env.SORV_TEST_NODE_DIR, 'package.json'));
const { SimplePool, useWebSocketImplementation } = require('nostr-tools/pool');
useWebSocketImplementation(require('ws'));

const urls = JSON.parse(urlsJson);
const filter = JSON.parse(filterJson);
const pool = new SimplePool();
const start = performance.now();
let first;
let count = 0;
await new Promise((resolve) => {
  const sub = pool.subscribeMany(urls, filter, {
    onevent() {
      count++;
      if (first === undefined) first = performance.now() - start;
    },
    oneose() { sub.close(); resolve(); },
    maxWait: 60000,
  });
});
const done = performance.now() - start;
pool.destroy?.();
process.stdout.write(JSON.stringify({ firstMs: first, doneMs: done, count, maxRssKB: process.resourceUsage().maxRSS }) + '\n');
process.exit(0);
