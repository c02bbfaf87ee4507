// Key-storage warnings: a window event the application root shows as a
// destructive notice, logged as an error too.
export const KEYSTORE_WARNING_EVENT = 'sorvaline:keystore-warning';

export function keystoreWarning(message: string): void {
  console.error(`[keystore] ${message}`);
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(KEYSTORE_WARNING_EVENT, { detail: message }));
}
