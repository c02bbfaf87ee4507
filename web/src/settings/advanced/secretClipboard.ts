// Copying a secret key: the clipboard is overwritten 30 s later, so the key
// does not stay there.
export const CLIPBOARD_CLEAR_MS = 30_000;

export async function copySecret(
  text: string,
  clipboard: Pick<Clipboard, 'writeText'> | undefined = globalThis.navigator?.clipboard,
  later: (fn: () => void, ms: number) => unknown = (fn, ms) => setTimeout(fn, ms),
): Promise<boolean> {
  if (!clipboard) return false;
  try {
    await clipboard.writeText(text);
  } catch {
    return false;
  }
  later(() => {
    void clipboard.writeText('').catch(() => undefined);
  }, CLIPBOARD_CLEAR_MS);
  return true;
}
