// The relays' own delivery time: plain `ws` clients that send the same REQ
// and only count frames until every relay sent EOSE (no parsing, no checks).
// The lower bound any client's read of these relays can reach here.
import { createRequire } from 'node:module';
import path from 'node:path';

const [urlsJson, filterJson] = process.argv.slice(2);
const require = createRequire(path.join(process.env.SORV_TEST_NODE_DIR, 'package.json'));
const WebSocket = require('ws');

const urls = JSON.parse(urlsJson);
const start = performance.now();
let frames = 0;
await Promise.all(urls.map((url) => new Promise((resolve, reject) => {
  const ws = new WebSocket(url, { perMessageDeflate: false });
  ws.on('open', () => ws.send(JSON.stringify(['REQ', 'raw', JSON.parse(filterJson)])));
  ws.on('message', (data) => {
    frames++;
    if (data.length < 40 && data.toString().startsWith('["EOSE"')) { ws.terminate(); resolve(); }
  });
  ws.on('error', reject);
})));
process.stdout.write(JSON.stringify({ doneMs: performance.now() - start, frames }) + '\n');
process.exit(0);
