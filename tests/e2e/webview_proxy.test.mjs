// The web view's network proxy: with one set before the window exists, the
// page's own network traffic goes to that SOCKS5 proxy, host names unresolved.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { startApp } from './lib/app.mjs';

// A SOCKS5 listener that records each CONNECT target and then refuses it.
function socksRecorder() {
  const targets = [];
  const server = createServer((sock) => {
    let stage = 0;
    let buf = Buffer.alloc(0);
    sock.on('error', () => {});
    sock.on('data', (d) => {
      buf = Buffer.concat([buf, d]);
      if (stage === 0 && buf.length >= 2 && buf.length >= 2 + buf[1]) {
        buf = buf.subarray(2 + buf[1]);
        sock.write(Buffer.from([5, 0]));
        stage = 1;
      }
      if (stage === 1 && buf.length >= 5) {
        let host;
        let end;
        if (buf[3] === 3) {
          end = 5 + buf[4] + 2;
          if (buf.length < end) return;
          host = buf.subarray(5, 5 + buf[4]).toString();
        } else if (buf[3] === 1) {
          end = 10;
          if (buf.length < end) return;
          host = [...buf.subarray(4, 8)].join('.');
        } else {
          sock.destroy();
          return;
        }
        targets.push(`${host}:${buf.readUInt16BE(end - 2)}`);
        stage = 2;
        sock.end(Buffer.from([5, 2, 0, 1, 0, 0, 0, 0, 0, 0])); // connection not allowed
      }
    });
  });
  return new Promise((res) => server.listen(0, '127.0.0.1', () => res({ server, targets, port: server.address().port })));
}

test('the page goes out through the proxy the shell was given', async () => {
  const socks = await socksRecorder();
  const app = await startApp({ binary: process.env.SORV_SHELL_PROBE, env: { SORV_PROBE_PROXY: `socks5://127.0.0.1:${socks.port}` } });
  try {
    await app.executeAsync(
      `const done = arguments[0];
       const img = new Image(); img.onload = img.onerror = () => done(true);
       img.src = 'https://media.proxied.test/pic.png';`,
    );
    await app.waitFor(async () => socks.targets.length > 0, { what: 'a connection through the proxy' });
    assert.ok(socks.targets.includes('media.proxied.test:443'), socks.targets.join(', '));
  } finally {
    await app.close();
    socks.server.close();
  }
});
