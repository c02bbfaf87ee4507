// Reading one text typed into a source field of the board editor.
import { nip19 } from 'nostr-tools';

export type ParsedSource =
  | { type: 'hashtag'; value: string }
  | { type: 'relay'; value: string }
  | { type: 'rss'; value: string; upgraded?: boolean }
  | { type: 'kind'; value: number }
  | { type: 'person'; value: string };

const HASHTAG = /^#([\p{L}\p{N}_]+)$/u;
const KIND = /^(?:kind)?\s*[:#]?\s*(\d{1,5})$/i;
const HEX64 = /^[0-9a-fA-F]{64}$/;

export function parseSource(input: string): ParsedSource | null {
  const text = input.trim();
  if (!text) return null;
  const tag = HASHTAG.exec(text);
  if (tag) return { type: 'hashtag', value: tag[1]!.toLowerCase() };
  if (text.startsWith('wss://') || text.startsWith('ws://')) return { type: 'relay', value: text };
  if (text.startsWith('https://')) return { type: 'rss', value: text };
  if (text.startsWith('http://')) return { type: 'rss', value: 'https://' + text.slice('http://'.length), upgraded: true };
  const kind = KIND.exec(text);
  if (kind) {
    // Six digits alone never reach here (the pattern takes at most five).
    const n = Number(kind[1]);
    return { type: 'kind', value: n };
  }
  if (text.includes('.') && !text.startsWith('npub') && !text.startsWith('nprofile')) {
    return { type: 'rss', value: 'https://' + text };
  }
  if (text.startsWith('npub1') || text.startsWith('nprofile1')) {
    try {
      const d = nip19.decode(text);
      if (d.type === 'npub') return { type: 'person', value: d.data };
      if (d.type === 'nprofile') return { type: 'person', value: d.data.pubkey };
    } catch {
      return null;
    }
    return null;
  }
  if (HEX64.test(text)) return { type: 'person', value: text.toLowerCase() };
  return null;
}
