// The native bridge: the one module of the page that talks to the desktop
// program's window shell. Outside the desktop program every call here fails
// cleanly and `isVessa` is false. This file is the root of its own script;
// the bridge's parts live in the sibling files named below.

export {
  NOT_IN_DESKTOP,
  errorText,
  isVessa,
  vessaInvoke,
  vessaListen,
  type ListenOptions,
  type ListenTarget,
  type UnlistenFn,
  type VessaEvent,
} from './shell';
export * from './diagnostics';
export * from './filters';
export * from './queryLimiter';
export * from './relayQuery';
export * from './logMirror';
export * from './commands';

// ---------------------------------------------------------------------------
// Hash

/** 32-bit FNV-1a over the text's UTF-16 code units, as 8 lower-case hex digits. */
export function fnv1aHex(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0).toString(16).padStart(8, '0');
}
