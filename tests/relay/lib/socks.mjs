// Real SOCKS5 servers for the tests: Debian's microsocks and dante.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { freePort, waitForPort, tempDir } from './common.mjs';

function started(proc, port, extra = {}) {
  const log = { text: '' };
  proc.stdout?.on('data', (d) => { log.text += d.toString(); });
  proc.stderr?.on('data', (d) => { log.text += d.toString(); });
  return {
    port, log, url: `socks5h://127.0.0.1:${port}`, ...extra,
    async close() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await new Promise((r) => proc.once('exit', r));
      }
    },
  };
}

export async function startMicrosocks({ user, pass } = {}) {
  const port = await freePort();
  const args = ['-i', '127.0.0.1', '-p', String(port)];
  if (user) args.push('-u', user, '-P', pass);
  const proc = spawn('microsocks', args, { stdio: ['ignore', 'pipe', 'pipe'] });
  await waitForPort(port);
  return started(proc, port);
}

export async function startDante() {
  const port = await freePort();
  const dir = tempDir('sorv-dante-');
  const conf = path.join(dir, 'd.conf');
  fs.writeFileSync(conf, [
    'logoutput: stderr',
    `internal: 127.0.0.1 port = ${port}`,
    'external: 127.0.0.1',
    'socksmethod: none',
    'clientmethod: none',
    'user.privileged: root',
    'user.unprivileged: nobody',
    'client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect disconnect error }',
    'socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 log: connect disconnect error }',
    '',
  ].join('\n'));
  const proc = spawn('danted', ['-f', conf, '-p', path.join(dir, 'd.pid')], { stdio: ['ignore', 'pipe', 'pipe'] });
  await waitForPort(port);
  const s = started(proc, port);
  const close = s.close;
  s.close = async () => { await close(); fs.rmSync(dir, { recursive: true, force: true }); };
  return s;
}
