import { afterEach, describe, expect, it } from 'vitest';
import { readKey } from '../../src/auth';
import { idbGet, idbReady, idbSet, STORAGE_KEYS } from '../../src/storage';
import { loadWallet, resetWallet, setNwcUri, walletState } from '../../src/zaps/wallet';

const URI = `nostr+walletconnect://${'a'.repeat(64)}?relay=wss%3A%2F%2Fwallet.example.com&secret=${'0b'.repeat(32)}`;

describe('where the wallet URI is kept', () => {
  afterEach(() => resetWallet());

  it('a URI left in page storage moves into the key store once, and the page value is emptied', async () => {
    await idbReady;
    await idbSet(STORAGE_KEYS.NWC, JSON.stringify(URI));
    await loadWallet();
    expect(walletState().conn?.relay).toBe('wss://wallet.example.com');
    expect(await readKey(STORAGE_KEYS.NWC)).toBe(URI);
    expect(await idbGet(STORAGE_KEYS.NWC)).toBe('""');
  });

  it('setting checks the URI, ignores other text, and an empty text disconnects', async () => {
    await expect(setNwcUri('nostr+walletconnect://abc?relay=ws%3A%2F%2Fx.example.com&secret=00')).rejects.toThrow('NWC relay must use wss:// scheme');
    await setNwcUri('hello');
    expect(walletState().uri).toBe('');
    await setNwcUri(URI);
    expect(walletState().uri).toBe(URI);
    expect(await idbGet(STORAGE_KEYS.NWC)).not.toContain('walletconnect');
    await setNwcUri('');
    expect(walletState().conn).toBeNull();
    expect(await readKey(STORAGE_KEYS.NWC)).toBeNull();
  });
});
