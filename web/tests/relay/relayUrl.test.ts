import { afterEach, describe, expect, it } from 'vitest';
import {
  isBlockedHost,
  isValidRelayUrl,
  normalizeRelayUrl,
  relayKey,
  setDesktopRelayRules,
} from '../../src/relay/relayUrl';

afterEach(() => setDesktopRelayRules(false));

describe('isBlockedHost', () => {
  it.each([
    ['localhost', true],
    ['a.localhost', true],
    ['printer.local', true],
    ['nas.lan', true],
    ['router.home.arpa', true],
    ['x.internal', true],
    ['box.home', true],
    ['pc.localdomain', true],
    ['relay', true],
    ['', true],
    ['0x7f.1', true],
    ['010.0.0.1', true],
    ['1.2.3', true],
    ['8.8.8.08', false], // not IPv4 text at all; the URL parser refuses it
    ['0x8.8.8.8', true],
    ['134744072', true],
    ['192.0.2.1', true],
    ['192.0.0.9', true],
    ['192.88.99.1', true],
    ['198.18.0.1', true],
    ['198.51.100.7', true],
    ['203.0.113.7', true],
    ['100.64.0.1', true],
    ['169.254.1.1', true],
    ['172.16.0.1', true],
    ['172.32.0.1', false],
    ['192.168.1.1', true],
    ['10.0.0.1', true],
    ['127.0.0.1', true],
    ['0.0.0.0', true],
    ['224.0.0.1', true],
    ['8.8.8.8', false],
    ['relay.damus.io', false],
    ['relay.damus.io.', false],
    ['RELAY.Example.COM', false],
    ['[::1]', true],
    ['[::]', true],
    ['[::ffff:10.0.0.1]', true],
    ['[::ffff:a00:1]', true],
    ['[::ffff:8.8.8.8]', false],
    ['[::ffff:0:a00:1]', true],
    ['[::a00:1]', true],
    ['[64:ff9b::a00:1]', true],
    ['[64:ff9b::808:808]', false],
    ['[2002:a00::]', true],
    ['[2002:808:808::1]', false],
    ['[fe80::1]', true],
    ['[fe80::1%eth0]', true],
    ['[fd00::1]', true],
    ['[ff02::1]', true],
    ['[100::1]', true],
    ['[2001:db8::1]', true],
    ['[2606:4700::1111]', false],
    ['[not-an-address]', true],
    ['[1:2:3:4:5:6:7:8:9]', true],
  ])('%s → %s', (host, blocked) => {
    expect(isBlockedHost(host)).toBe(blocked);
  });
});

describe('isValidRelayUrl', () => {
  it.each([
    ['wss://relay.damus.io', true],
    ['wss://relay.damus.io/', true],
    ['wss://8.8.8.8', true],
    ['wss://[2606:4700::1111]/', true],
    ['WSS://relay.damus.io', false],
    ['ws://relay.damus.io', false],
    ['https://relay.damus.io', false],
    ['wss://user@relay.damus.io', false],
    ['wss://user:pw@relay.damus.io', false],
    ['wss://0x7f.1', false],
    ['wss://010.0.0.1', false],
    ['wss://1.2.3', false],
    ['wss://8.8.8.08', false],
    ['wss://192.0.2.1', false],
    ['wss://[::ffff:10.0.0.1]', false],
    ['wss://nas.lan', false],
    ['wss://relay', false],
    ['wss://', false],
    [`wss://relay.damus.io/${'a'.repeat(2048)}`, false],
    ['ws://abcdefghijklmnop.onion', false],
    [42, false],
    [null, false],
  ])('web site: %s → %s', (url, ok) => {
    expect(isValidRelayUrl(url)).toBe(ok);
  });

  it('admits ws:// onion relays only under the desktop rules', () => {
    expect(isValidRelayUrl('ws://abcdefghijklmnop.onion/')).toBe(false);
    setDesktopRelayRules(true);
    expect(isValidRelayUrl('ws://abcdefghijklmnop.onion/')).toBe(true);
    expect(isValidRelayUrl('ws://relay.damus.io/')).toBe(false);
    expect(isValidRelayUrl('WS://abcdefghijklmnop.onion/')).toBe(false);
  });
});

describe('normalizeRelayUrl', () => {
  it.each([
    ['relay.damus.io', 'wss://relay.damus.io/'],
    ['https://relay.damus.io', 'wss://relay.damus.io/'],
    ['  http://Relay.Damus.io/path  ', 'wss://relay.damus.io/path'],
    ['wss://RELAY.damus.io', 'wss://relay.damus.io/'],
    ['WSS://relay.damus.io', 'wss://relay.damus.io/'],
    ['ws://relay.damus.io', 'wss://relay.damus.io/'],
    ['ws://abcdefghijklmnop.onion', 'wss://abcdefghijklmnop.onion/'],
    ['ftp://files.example', 'ftp://files.example/'],
    ['gopher://x/', 'gopher://x/'],
    ['', ''],
    ['   ', ''],
    ['wss://bad host', 'wss://bad host/'],
  ])('%j → %j', (input, out) => {
    expect(normalizeRelayUrl(input)).toBe(out);
  });

  it('keeps ws:// for onion hosts under the desktop rules', () => {
    setDesktopRelayRules(true);
    expect(normalizeRelayUrl('ws://abcdefghijklmnop.onion')).toBe('ws://abcdefghijklmnop.onion/');
    expect(normalizeRelayUrl('ws://relay.damus.io')).toBe('wss://relay.damus.io/');
  });
});

describe('relayKey', () => {
  it.each([
    ['wss://a.example/', 'wss://a.example'],
    ['wss://a.example///', 'wss://a.example'],
    ['wss://A.example/x/', 'wss://A.example/x'],
    ['wss://a.example', 'wss://a.example'],
  ])('%s → %s', (url, key) => expect(relayKey(url)).toBe(key));
});
