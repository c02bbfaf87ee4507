// Which signer to suggest: the platform read from the user agent, the hint
// shown when no NIP-07 extension is present, and the recommended signers.

export type Platform = 'iPhone' | 'Android' | 'Firefox' | 'Edge' | 'Opera' | 'Brave' | 'Safari' | 'Chrome';

export interface SignerEntry {
  name: string;
  note: string;
  url: string;
}

export function platformOf(ua: string): Platform {
  if (/iPhone|iPad|iPod/.test(ua)) return 'iPhone';
  if (ua.includes('Android')) return 'Android';
  if (ua.includes('Firefox')) return 'Firefox';
  if (/Edg\//.test(ua)) return 'Edge';
  if (/OPR\//.test(ua)) return 'Opera';
  if (ua.includes('Brave')) return 'Brave';
  if (ua.includes('Safari') && !ua.includes('Chrome')) return 'Safari';
  return 'Chrome';
}

const S = {
  clave: { name: 'Clave', note: 'Dedicated NIP-46 remote signer; your key stays in the iPhone Keychain (beta).', url: 'https://testflight.apple.com/join/clave' },
  albyGo: { name: 'Alby Go', note: 'Nostr signer and Lightning wallet.', url: 'https://albygo.com' },
  amber: { name: 'Amber', note: 'Dedicated signer app; keys never leave the device. Recommended.', url: 'https://github.com/greenart7c3/Amber' },
  ditto: { name: 'Ditto', note: 'A Nostr client whose app doubles as a NIP-46 signer.', url: 'https://ditto.pub' },
  sidecar: { name: 'Sidecar', note: 'PIN-encrypted keystore in a browser sidebar (NIP-07).', url: 'https://github.com/sidecar-signer' },
  soapbox: { name: 'Soapbox Signer', note: 'Simple, fast NIP-07 signer.', url: 'https://soapbox.pub/signer' },
  nos2x: { name: 'nos2x', note: 'Lightweight NIP-07 signer.', url: 'https://github.com/fiatjaf/nos2x' },
  keycast: { name: 'Keycast', note: 'Self-hosted NIP-46 remote signer.', url: 'https://github.com/erskingardner/keycast' },
  nsecBunker: { name: 'nsecBunker', note: 'Self-hosted or hosted NIP-46 bunker.', url: 'https://github.com/kind-0/nsecbunkerd' },
} satisfies Record<string, SignerEntry>;

export const RECOMMENDED_SIGNERS: Record<Platform | 'self-hosted', readonly SignerEntry[]> = {
  iPhone: [S.clave, S.albyGo],
  Android: [S.amber, S.ditto],
  Chrome: [S.sidecar, S.soapbox, S.nos2x],
  Firefox: [S.sidecar, S.soapbox],
  Brave: [S.sidecar, S.soapbox, { ...S.nos2x, note: 'Chrome extensions work in Brave.' }],
  Edge: [S.sidecar, S.nos2x],
  Opera: [S.sidecar, S.nos2x],
  Safari: [S.albyGo],
  'self-hosted': [S.keycast, S.nsecBunker],
};

/** The text shown when the browser has no NIP-07 extension. */
export function extensionHint(ua: string): string {
  const platform = platformOf(ua);
  const names = RECOMMENDED_SIGNERS[platform].map((s) => s.name);
  if (platform === 'iPhone' || platform === 'Android') return `No Nostr signer found. On ${platform}, try ${names.join(' or ')}.`;
  if (names.length) return `No Nostr extension found. For ${platform}, install ${names.join(' or ')}.`;
  return 'No Nostr extension found. Install a NIP-07 browser extension like Soapbox Signer.';
}

/** Whether the phone signer is Clave (Apple devices) rather than Amber. */
export function phoneSignerName(ua: string): 'Amber' | 'Clave' {
  return /iPhone|iPad|iPod/.test(ua) ? 'Clave' : 'Amber';
}
