// Which relay URLs the page may open a socket to, and the relay key used by
// every map of the relay layer.

let desktopRules = false;

/** Admits ws:// relay URLs of onion hosts; switched on once at start-up inside the desktop program. */
export function setDesktopRelayRules(on: boolean): void {
  desktopRules = on;
}

/** A relay URL without its trailing slashes: the key of every relay map (case kept). */
export function relayKey(url: string): string {
  let end = url.length;
  while (end > 0 && url.charCodeAt(end - 1) === 47) end--;
  return url.slice(0, end);
}

function stripTrailingDots(host: string): string {
  let end = host.length;
  while (end > 0 && host.charCodeAt(end - 1) === 46) end--;
  return host.slice(0, end);
}

export function isOnionHost(host: string): boolean {
  return stripTrailingDots(host.toLowerCase()).endsWith('.onion');
}

const LOCAL_SUFFIXES = ['.local', '.home.arpa', '.internal', '.lan', '.home', '.localdomain'];

/** Reads one IPv4 part: hex ("0x…"), octal ("0…") or decimal without leading zeros. */
function ipv4Part(part: string): number | null {
  if (part === '') return null;
  if (/^0x[0-9a-f]+$/i.test(part)) return parseInt(part.slice(2), 16);
  if (/^0x$/i.test(part)) return null;
  if (part === '0') return 0;
  if (/^0[0-7]+$/.test(part)) return parseInt(part.slice(1), 8);
  if (/^[1-9][0-9]*$/.test(part)) return Number(part);
  return null;
}

/** The four octets of a host read as IPv4 in any of the accepted forms, or null. */
export function parseIpv4(host: string): [number, number, number, number] | null {
  const parts = host.split('.');
  if (parts.length < 1 || parts.length > 4) return null;
  const values: number[] = [];
  for (const p of parts) {
    const v = ipv4Part(p);
    if (v === null || !Number.isFinite(v)) return null;
    values.push(v);
  }
  const last = values[values.length - 1] as number;
  const head = values.slice(0, -1);
  if (head.some((v) => v > 255)) return null;
  const restBytes = 5 - values.length;
  if (last >= 256 ** restBytes) return null;
  const octets: number[] = [...head];
  for (let i = restBytes - 1; i >= 0; i--) octets.push(Math.floor(last / 256 ** i) % 256);
  return octets as [number, number, number, number];
}

function isCanonicalIpv4(host: string): boolean {
  return /^(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})\.(0|[1-9][0-9]{0,2})$/.test(host);
}

export function isBlockedIpv4([a, b, c]: readonly number[]): boolean {
  if (a === undefined || b === undefined || c === undefined) return true;
  if (a === 0 || a === 10 || a === 127) return true;
  if (a === 100 && b >= 64 && b <= 127) return true;
  if (a === 169 && b === 254) return true;
  if (a === 172 && b >= 16 && b <= 31) return true;
  if (a === 192 && b === 0) return true;
  if (a === 192 && b === 88 && c === 99) return true;
  if (a === 192 && b === 168) return true;
  if (a === 198 && (b === 18 || b === 19)) return true;
  if (a === 198 && b === 51 && c === 100) return true;
  if (a === 203 && b === 0 && c === 113) return true;
  return a >= 224;
}

/** Eight 16-bit groups of an IPv6 text, or null when it does not parse. */
export function parseIpv6(text: string): number[] | null {
  if (text.length > 45) return null;
  let s = text;
  const tail: number[] = [];
  const lastColon = s.lastIndexOf(':');
  if (lastColon >= 0 && s.slice(lastColon + 1).includes('.')) {
    const dotted = s.slice(lastColon + 1).split('.');
    if (dotted.length !== 4) return null;
    const bytes: number[] = [];
    for (const d of dotted) {
      if (!/^[0-9]{1,3}$/.test(d)) return null;
      const v = Number(d);
      if (v > 255) return null;
      bytes.push(v);
    }
    tail.push(((bytes[0] as number) << 8) | (bytes[1] as number), ((bytes[2] as number) << 8) | (bytes[3] as number));
    s = s.slice(0, lastColon + 1);
    // "::1.2.3.4" keeps its "::"; "a:b::…:1.2.3.4" leaves a trailing ":" that belonged to the tail.
    if (s.endsWith(':') && !s.endsWith('::')) s = s.slice(0, -1);
  }
  const halves = s.split('::');
  if (halves.length > 2) return null;
  const readGroups = (part: string): number[] | null => {
    if (part === '') return [];
    const out: number[] = [];
    for (const g of part.split(':')) {
      if (!/^[0-9a-f]{1,4}$/.test(g)) return null;
      out.push(parseInt(g, 16));
    }
    return out;
  };
  if (halves.length === 1) {
    const groups = readGroups(halves[0] as string);
    if (!groups) return null;
    const all = [...groups, ...tail];
    return all.length === 8 ? all : null;
  }
  const left = readGroups(halves[0] as string);
  const right = readGroups(halves[1] as string);
  if (!left || !right) return null;
  const known = left.length + right.length + tail.length;
  if (known >= 8) return null;
  return [...left, ...new Array<number>(8 - known).fill(0), ...right, ...tail];
}

function v4Of(hi: number, lo: number): number[] {
  return [hi >> 8, hi & 255, lo >> 8, lo & 255];
}

export function isBlockedIpv6(inner: string): boolean {
  let text = inner.toLowerCase().trim();
  const zone = text.indexOf('%');
  if (zone >= 0) text = text.slice(0, zone);
  const g = parseIpv6(text);
  if (!g) return true;
  const [g0, g1, g2, g3, g4, g5, g6, g7] = g as [number, number, number, number, number, number, number, number];
  const zeroTo = (n: number) => g.slice(0, n).every((x) => x === 0);
  if (zeroTo(7) && (g7 === 0 || g7 === 1)) return true;
  // ::ffff:0:0/96 (mapped), ::ffff:0:0:0/96 (translated), ::/96 (compatible), 64:ff9b::/96 (NAT64)
  const mapped = zeroTo(5) && g5 === 0xffff;
  const translated = zeroTo(4) && g4 === 0xffff && g5 === 0;
  const compatible = zeroTo(6);
  const nat64 = g0 === 0x64 && g1 === 0xff9b && g2 === 0 && g3 === 0 && g4 === 0 && g5 === 0;
  if (mapped || translated || compatible || nat64) return isBlockedIpv4(v4Of(g6, g7));
  if (g0 === 0x2002) return isBlockedIpv4(v4Of(g1, g2));
  if ((g0 & 0xffc0) === 0xfe80) return true;
  if ((g0 & 0xfe00) === 0xfc00) return true;
  if ((g0 & 0xff00) === 0xff00) return true;
  if (g0 === 0x0100 && g1 === 0) return true;
  return g0 === 0x2001 && g1 === 0x0db8;
}

/** True for local, private and reserved hosts (as a URL parser writes the host name). */
export function isBlockedHost(host: string): boolean {
  const h = stripTrailingDots(host.toLowerCase());
  if (h === '' || h === 'localhost' || h.endsWith('.localhost')) return true;
  if (LOCAL_SUFFIXES.some((s) => h.endsWith(s))) return true;
  if (h.startsWith('[')) {
    const close = h.indexOf(']');
    return isBlockedIpv6(close >= 0 ? h.slice(1, close) : h.slice(1));
  }
  if (!h.includes('.')) return true;
  const v4 = parseIpv4(h);
  if (v4) return isBlockedIpv4(v4) || !isCanonicalIpv4(h);
  return false;
}

/**
 * The host exactly as written in a URL text. A URL parser rewrites numeric
 * hosts ("010.0.0.1" becomes "8.0.0.1"), so the written form is tested too.
 */
function writtenHost(text: string): string {
  const start = text.indexOf('://');
  let rest = start >= 0 ? text.slice(start + 3) : text;
  const end = rest.search(/[/?#\\]/);
  if (end >= 0) rest = rest.slice(0, end);
  const at = rest.lastIndexOf('@');
  if (at >= 0) rest = rest.slice(at + 1);
  if (rest.startsWith('[')) {
    const close = rest.indexOf(']');
    return close >= 0 ? rest.slice(0, close + 1) : rest;
  }
  const colon = rest.lastIndexOf(':');
  return colon >= 0 ? rest.slice(0, colon) : rest;
}

/**
 * True when the host of a URL text, exactly as written, is refused by
 * `isBlockedHost`: it catches the hex, octal and short IPv4 spellings
 * ("0x7f.1", "010.0.0.1") that a URL parser rewrites into harmless-looking
 * addresses. Callers test the parsed host name as well.
 */
export function isBlockedAsWritten(urlText: string): boolean {
  return isBlockedHost(writtenHost(urlText));
}

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** True when the page may use the value as a relay URL. */
export function isValidRelayUrl(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > 2048) return false;
  const wsAllowed = desktopRules && value.startsWith('ws://');
  if (!value.startsWith('wss://') && !wsAllowed) return false;
  const url = parseUrl(value);
  if (!url) return false;
  const schemeOk = url.protocol === 'wss:' || (desktopRules && url.protocol === 'ws:' && isOnionHost(url.hostname));
  if (!schemeOk) return false;
  if (url.hostname === '' || isBlockedHost(url.hostname) || isBlockedAsWritten(value)) return false;
  return url.username === '' && url.password === '';
}

function withSlash(text: string): string {
  return text.endsWith('/') ? text : `${text}/`;
}

/** The normalised form of a relay URL as typed or found in a tag. */
export function normalizeRelayUrl(input: string): string {
  const trimmed = input.trim();
  if (trimmed === '') return '';
  const lower = trimmed.toLowerCase();
  let text: string;
  if (lower.startsWith('wss://')) {
    text = trimmed;
  } else if (lower.startsWith('ws://')) {
    const host = parseUrl(trimmed)?.hostname ?? '';
    text = desktopRules && isOnionHost(host) ? trimmed : `wss://${trimmed.slice(5)}`;
  } else if (lower.startsWith('https://')) {
    text = `wss://${trimmed.slice(8)}`;
  } else if (lower.startsWith('http://')) {
    text = `wss://${trimmed.slice(7)}`;
  } else if (/^[a-z][a-z0-9+.-]*:\/\//i.test(trimmed)) {
    return withSlash(trimmed);
  } else {
    text = `wss://${trimmed}`;
  }
  const url = parseUrl(text);
  return url ? url.toString() : withSlash(trimmed);
}
