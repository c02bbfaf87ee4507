// Starts the signer_tool driver and sends it commands, one JSON line each.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export function startTool(binary, env = {}) {
  const child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  return {
    // Resolves with the command's value; rejects with its error text.
    call(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        waiting.push((reply) => ('error' in reply ? reject(new Error(reply.error)) : resolve(reply.ok)));
        child.stdin.write(JSON.stringify({ cmd, args }) + '\n');
      });
    },
    // A command still waiting for its answer (a test that failed with a
    // dialog open) would keep the tool running: it is stopped instead.
    close() {
      child.stdin.end();
      const exited = child.exitCode !== null || child.signalCode !== null;
      if (!exited && waiting.length) child.kill();
      return exited ? Promise.resolve() : new Promise((resolve) => child.on('exit', resolve));
    },
  };
}
