// A throw-away certificate authority and one leaf for test names, made with
// the openssl program. Node trusts the CA through `ca` options or
// NODE_EXTRA_CA_CERTS; Chromium through ignoreHTTPSErrors or its NSS store.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface TestCa {
  dir: string;
  caFile: string;
  ca: string;
  cert: string;
  key: string;
  remove(): void;
}

/** A CA and a leaf certificate valid for `names` (DNS names or IP addresses). */
export function makeTestCa(names: readonly string[] = ['localhost', '127.0.0.1']): TestCa {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-ca-'));
  const p = (f: string) => join(dir, f);
  const ssl = (...args: string[]) => execFileSync('openssl', args, { stdio: 'pipe' });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2',
    '-subj', '/CN=Sorvalines Test CA', '-keyout', p('ca.key'), '-out', p('ca.pem'),
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-subj', `/CN=${names[0]}`,
    '-keyout', p('leaf.key'), '-out', p('leaf.csr'));
  const san = names.map((n) => (/^[\d.]+$|:/.test(n) ? `IP:${n}` : `DNS:${n}`)).join(',');
  writeFileSync(p('leaf.ext'), `subjectAltName=${san}\nextendedKeyUsage=serverAuth\n`);
  ssl('x509', '-req', '-in', p('leaf.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', p('leaf.ext'), '-out', p('leaf.pem'));
  return {
    dir,
    caFile: p('ca.pem'),
    ca: readFileSync(p('ca.pem'), 'utf8'),
    cert: readFileSync(p('leaf.pem'), 'utf8'),
    key: readFileSync(p('leaf.key'), 'utf8'),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
}
