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
    // Streamed in slices, as a relay reading its store does: the first
    // events leave before the last ones are looked at.
    const limit = Math.min(...filters.map((f) => f.limit ?? Infinity));
    let sent = 0;
    let i = 0;
    const slice = () => {
      for (let n = 0; n < 100 && i < events.length && sent < limit; i++) {
        if (!filters.some((f) => matchFilter(f, events[i]))) continue;
        ws.send(`["EVENT",${sub},${texts[i]}]`);
        sent++;
        n++;
      }
      if (i < events.length && sent < limit) setImmediate(slice);
      else ws.send(`["EOSE",${sub}]`);
    };
    slice();
  });
});
server.listen(0, '127.0.0.1', () => { process.stdout.write(`${server.address().port}\n`); });
