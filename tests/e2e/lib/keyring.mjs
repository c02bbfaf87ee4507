// gnome-keyring on a test program's own session bus, its login keyring
// unlocked without a prompt. Runs in the foreground so that it is ours to stop.
import { spawn } from 'node:child_process';
import { run, sleep } from './app.mjs';

export async function startKeyring(app) {
  const env = { ...app.env };
  delete env.DISPLAY;
  const daemon = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  daemon.stdin.end('pw');
  const deadline = Date.now() + 20000;
  for (;;) {
    const r = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
      'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { env });
    if (r.stdout.includes('boolean true')) break;
    if (Date.now() > deadline || daemon.exitCode !== null) throw new Error('gnome-keyring did not start');
    await sleep(100);
  }
  // The name comes before the login keyring is made and unlocked from the
  // password on stdin; a store in between is refused as locked.
  for (;;) {
    const r = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.secrets',
      '/org/freedesktop/secrets/aliases/default', 'org.freedesktop.DBus.Properties.Get',
      'string:org.freedesktop.Secret.Collection', 'string:Locked'], { env });
    if (r.stdout.includes('boolean false')) break;
    if (Date.now() > deadline || daemon.exitCode !== null) throw new Error('gnome-keyring did not unlock its login keyring');
    await sleep(100);
  }
  return {
    stop: () => new Promise((res) => {
      if (daemon.exitCode !== null) return res();
      daemon.once('exit', res);
      daemon.kill('SIGTERM');
    }),
  };
}

// The first visible window whose title matches `pattern` (xdotool), waiting
// for it. Asked again until it shows: a search that meets a window being
// destroyed while it walks the window tree fails with BadWindow (xdotool's
// own --sync wait ends there too), which says nothing about the dialog.
export async function findWindow(app, pattern, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const [win] = await windowsTitled(app, pattern);
    if (win) return win;
    if (Date.now() >= end) throw new Error(`no window titled ${pattern}`);
    await sleep(100);
  }
}

// The visible windows whose title matches `pattern`, by id.
export async function windowsTitled(app, pattern) {
  const found = await run('xdotool', ['search', '--onlyvisible', '--name', pattern], { env: app.env });
  return found.stdout.split('\n').filter(Boolean);
}

// Gives the window the keyboard focus, as a window manager would on a click.
export async function focusWindow(app, win) {
  await run('xdotool', ['windowfocus', '--sync', win], { env: app.env });
}

// Presses `keys` in the dialog titled like `pattern` once it shows, and
// waits for that window to close (the keys end with one that answers it).
// A closing window is still found for a moment: the next dialog's search
// must not find this one and send its keys there.
export async function pressInDialog(app, pattern, keys, timeoutMs = 30000) {
  const win = await findWindow(app, pattern, timeoutMs);
  await focusWindow(app, win);
  await sleep(500);
  for (const key of keys) await run('xdotool', ['key', key], { env: app.env });
  // Gone when two searches in a row miss it (one may end early on BadWindow).
  const end = Date.now() + timeoutMs;
  for (let misses = 0; ; ) {
    misses = (await windowsTitled(app, pattern)).includes(win) ? 0 : misses + 1;
    if (misses >= 2) return;
    if (Date.now() >= end) throw new Error(`the window titled ${pattern} stayed open after ${keys.join(' ')}`);
    await sleep(100);
  }
}
