// Copying a secret key: the clipboard is overwritten 30 s later, unless the
// page can read it and it no longer holds the key.
export const CLIPBOARD_CLEAR_MS = 30_000;

export async function copySecret(text: string, clip: Clipboard = navigator.clipboard): Promise<void> {
  await clip.writeText(text);
  setTimeout(() => {
    void (async () => {
      try {
        if ((await clip.readText()) !== text) return;
      } catch {
        // cannot read: overwrite to be sure
      }
      await clip.writeText('').catch(() => {});
    })();
  }, CLIPBOARD_CLEAR_MS);
}
