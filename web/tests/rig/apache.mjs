// Debian's Apache (apache2-bin) serving a directory on loopback with the
// site's own .htaccess in force: the modules a shared host enables for it
// (headers, rewrite, mime, dir) and AllowOverride All. Used to check the
// hosting rules against the server they are written for.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const HTTPD = '/usr/sbin/apache2';
const MODULES = '/usr/lib/apache2/modules';

function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

/** Serves `root` at http://127.0.0.1:<port>; answers { base, port, stop() }. */
export async function startApache(root) {
  if (!existsSync(HTTPD)) throw new Error(`${HTTPD} is missing: install apache2-bin (scripts/install-deps.sh)`);
  const dir = mkdtempSync(join(tmpdir(), 'sorv-apache-'));
  const port = await freePort();
  const mods = ['mpm_event', 'authz_core', 'dir', 'mime', 'headers', 'rewrite'];
  const conf = [
    `ServerRoot "${dir}"`,
    `Listen 127.0.0.1:${port}`,
    'ServerName sorvalines.test',
    ...mods.map((m) => `LoadModule ${m}_module ${MODULES}/mod_${m}.so`),
    // Run as root in a test: drop to nobody as the packaged server does to www-data.
    'User nobody',
    'Group nogroup',
    `PidFile "${dir}/httpd.pid"`,
    `ErrorLog "${dir}/error.log"`,
    'LogLevel warn',
    'TypesConfig /etc/mime.types',
    `DocumentRoot "${root}"`,
    `<Directory "${root}">`,
    '  AllowOverride All',
    '  Require all granted',
    '</Directory>',
    'DirectoryIndex index.html',
    '',
  ].join('\n');
  writeFileSync(join(dir, 'httpd.conf'), conf);
  const child = spawn(HTTPD, ['-f', join(dir, 'httpd.conf'), '-DFOREGROUND'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const base = `http://127.0.0.1:${port}`;
  const stop = () =>
    new Promise((resolve) => {
      const done = () => {
        rmSync(dir, { recursive: true, force: true });
        resolve();
      };
      if (child.exitCode !== null || child.signalCode !== null) return done();
      child.once('exit', done);
      // SIGTERM stops the parent and its workers at once.
      child.kill('SIGTERM');
    });
  for (let i = 0; i < 200; i++) {
    if (child.exitCode !== null) break;
    try {
      await fetch(`${base}/robots.txt`, { method: 'HEAD' });
      return { base, port, stop };
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const log = existsSync(join(dir, 'error.log')) ? readFileSync(join(dir, 'error.log'), 'utf8') : '';
  await stop();
  throw new Error(`apache2 did not start: ${stderr}${log}`);
}
