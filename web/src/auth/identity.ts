// The identity check of a remote or extension signer: it must still answer
// as the logged-in account.
import type { User } from './types';

export const IDENTITY_WAIT_MS = 15_000;
export const IDENTITY_LOGOUT_DELAY_MS = 1_500;
export const SIGNER_CHANGED_TITLE = 'Signer account changed';
export const SIGNER_CHANGED_TEXT =
  'Your signer now signs as a different account than this session (the connection was replaced). Logging out to protect both accounts’ data — log back in to continue.';

const checked = new Set<string>();
let running = false;

export type IdentityResult = 'same' | 'changed' | 'unknown' | 'skipped';

/**
 * Asks the signer who it is (once per account and page load, never two at a
 * time). On a different answer: logs, tells the user, and after 1.5 s runs
 * `onChanged` (log out and reload).
 */
export async function checkSignerIdentity(
  user: User,
  notify: (title: string, text: string) => void,
  onChanged: () => void,
  waitMs = IDENTITY_WAIT_MS,
): Promise<IdentityResult> {
  if (user.method !== 'bunker' && user.method !== 'extension') return 'skipped';
  if (checked.has(user.pubkey) || running) return 'skipped';
  running = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const answer = await Promise.race([
      user.signer.getPublicKey(),
      new Promise<null>((resolve) => {
        timer = setTimeout(() => resolve(null), waitMs);
      }),
    ]).catch(() => null);
    if (typeof answer !== 'string') return 'unknown';
    if (answer === user.pubkey) {
      checked.add(user.pubkey);
      return 'same';
    }
    console.warn(
      `[identity] signer answers as ${answer.slice(0, 12)}… but session is ${user.pubkey.slice(0, 12)}… — connection was re-pointed`,
    );
    notify(SIGNER_CHANGED_TITLE, SIGNER_CHANGED_TEXT);
    setTimeout(onChanged, IDENTITY_LOGOUT_DELAY_MS);
    return 'changed';
  } finally {
    clearTimeout(timer);
    running = false;
  }
}

export function resetIdentityChecks(): void {
  checked.clear();
  running = false;
}
