// One benchmark relay (child process): serves the events of a JSON file over
// wss as fast as node can, frames written once up front. Prints its port.
import fs from 'node:fs';
import https from 'node:https';
import { createRequire } from 'node:module';
import path from 'node:path';

const [eventsFile, certFile, keyFile] = process.argv.slice(2);
const require = createRequire(path.join(process.env.SORV_TEST_NODE_DIR, 'package.json'));
const { WebSocketServer } = require('ws');
const { matchFilter } = require('nostr-tools');

const events = JSON.parse(fs.readFileSync(eventsFile, 'utf8'))
  .sort((a, b) => b.created_at - a.created_at);
const texts = events.map((e) => JSON.stringify(e));

const server = https.createServer({ cert: fs.readFileSync(certFile), key: fs.readFileSync(keyFile) });
const wss = new WebSocketServer({ server, perMessageDeflate: false });
wss.on('connection', (ws) => {
  ws.on('message', (data) => {
    let msg;
    try { msg = JSON.parse(data.toString()); } catch { return; }
    if (msg[0] !== 'REQ') return;
    const sub = JSON.stringify(msg[1]);
    const filters = msg.slice(2);
    let sent = 0;
    for (let i = 0; i < events.length; i++) {
      if (!filters.some((f) => matchFilter(f, events[i]))) continue;
      const limit = Math.min(...filters.map((f) => f.limit ?? Infinity));
      if (sent >= limit) break;
      ws.send(`["EVENT",${sub},${texts[i]}]`);
      sent++;
    }
    ws.send(`["EOSE",${sub}]`);
  });
});
server.listen(0, '127.0.0.1', () => { process.stdout.write(`${server.address().port}\n`); });
