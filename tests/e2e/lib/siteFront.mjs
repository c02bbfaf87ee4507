// The web site as the program reaches it in a test: a test CA whose leaf covers
// the given names, a bundle of the system's roots with that CA, and a SOCKS5
// proxy that carries only sorvalines.app:443 to a local TLS front.
import { readFileSync, writeFileSync } from 'node:fs';
import { connect, createServer as createTcp } from 'node:net';
import { join } from 'node:path';
import { makeTestCa } from './testCa.mjs';

/** A test CA in `dir` and a leaf for `names` (the first is its common name). */
export const testCa = (dir, names) => makeTestCa(dir, 'Sorvalines e2e CA', names);

/** The system's roots with the test CA, written to `dir`/bundle.crt. */
export function caBundle(dir, caFile) {
  const bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(caFile, 'utf8'));
  return bundle;
}

/**
 * startApp options for a program whose web view goes through the SOCKS5 proxy
 * on `socksPort` (proxy.json), with the page's TLS trusting `bundle` (bound
 * over the system bundle in the program's own mount namespace).
 */
export const throughSocks = (socksPort, bundle) => ({
  files: {
    '.local/share/app.sorvalines.desktop/proxy.json': JSON.stringify({ url: `socks5h://127.0.0.1:${socksPort}`, required: false }),
  },
  wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
});

/** Listens on a free loopback port and answers it. */
export const listen = (server) => new Promise((res) => server.listen(0, '127.0.0.1', () => res(server.address().port)));

/** A SOCKS5 server that connects only sorvalines.app:443, to the TLS front; every host:port asked goes to `seen`. */
export function socksTo(frontPort, seen = []) {
  return createTcp((sock) => {
    sock.on('error', () => {});
    let buf = Buffer.alloc(0);
    let stage = 0;
    const onData = (d) => {
      buf = Buffer.concat([buf, d]);
      if (stage === 0 && buf.length >= 2 && buf.length >= 2 + buf[1]) {
        buf = buf.subarray(2 + buf[1]);
        sock.write(Buffer.from([5, 0]));
        stage = 1;
      }
      if (stage !== 1 || buf.length < 5 || buf[3] !== 3 || buf.length < 7 + buf[4]) return;
      const host = buf.subarray(5, 5 + buf[4]).toString();
      const port = buf.readUInt16BE(5 + buf[4]);
      seen.push(`${host}:${port}`);
      stage = 2;
      sock.off('data', onData);
      if (host !== 'sorvalines.app' || port !== 443) {
        sock.end(Buffer.from([5, 2, 0, 1, 0, 0, 0, 0, 0, 0]));
        return;
      }
      const up = connect(frontPort, '127.0.0.1', () => {
        sock.write(Buffer.from([5, 0, 0, 1, 0, 0, 0, 0, 0, 0]));
        up.pipe(sock);
        sock.pipe(up);
      });
      up.on('error', () => sock.destroy());
    };
    sock.on('data', onData);
  });
}
