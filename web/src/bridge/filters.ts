// Relay filters: the id and key lists cleaned before a filter goes to the desktop program.

export type NostrFilter = Record<string, unknown>;

const HEX64 = /^[0-9a-fA-F]{64}$/;
const HEX_LIST_KEYS = ['authors', 'ids', '#p', '#e', '#P', '#E'] as const;

/** True for a string of exactly 64 hexadecimal digits, either case. */
export function isHex64(value: unknown): value is string {
  return typeof value === 'string' && HEX64.test(value);
}

export interface SanitizedFilter {
  filter: NostrFilter | null;
  dropped: Record<string, string[]>;
}

function entryText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/**
 * Drops the entries of the id and key lists that are not 64-digit hex and
 * lower-cases the rest of such a list. A list left empty makes the filter
 * unusable (`filter` null): asking for nothing must not become asking for all.
 */
export function sanitizeFilter(filter: NostrFilter): SanitizedFilter {
  const copy: NostrFilter = { ...filter };
  const dropped: Record<string, string[]> = {};
  for (const key of HEX_LIST_KEYS) {
    const value = copy[key];
    if (!Array.isArray(value)) continue;
    const valid: string[] = [];
    const bad: string[] = [];
    for (const entry of value as unknown[]) {
      if (isHex64(entry)) valid.push(entry);
      else bad.push(entryText(entry));
    }
    if (bad.length === 0) continue;
    dropped[key] = bad;
    if (valid.length === 0) return { filter: null, dropped };
    copy[key] = valid.map((v) => v.toLowerCase());
  }
  return { filter: copy, dropped };
}
