// The web site as the program reaches it in a test: a test CA whose leaf covers
// the given names, a bundle of the system's roots with that CA, and a SOCKS5
// proxy that carries only sorvalines.app:443 to a local TLS front.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { connect, createServer as createTcp } from 'node:net';
import { join } from 'node:path';

/** A test CA in `dir` and a leaf for `names` (the first is its common name). */
export function testCa(dir, names) {
  const p = (f) => join(dir, f);
  const ssl = (...args) => execFileSync('openssl', args, { stdio: 'pipe' });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=Sorvalines e2e CA', '-keyout', p('ca.key'), '-out', p('ca.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${names[0]}`,
    '-keyout', p('leaf.key'), '-out', p('leaf.csr'));
  writeFileSync(p('leaf.ext'), `subjectAltName=${names.map((n) => `DNS:${n}`).join(',')}\nextendedKeyUsage=serverAuth\n`);
  ssl('x509', '-req', '-in', p('leaf.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', p('leaf.ext'), '-out', p('leaf.pem'));
  return { caFile: p('ca.pem'), cert: readFileSync(p('leaf.pem')), key: readFileSync(p('leaf.key')) };
}

/** The system's roots with the test CA, written to `dir`/bundle.crt. */
export function caBundle(dir, caFile) {
  const bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(caFile, 'utf8'));
  return bundle;
}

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
