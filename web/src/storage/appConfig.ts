// The stored application configuration's schema, member by member. A stored
// value that fails it counts as absent when read; a rewrite or a restore
// replaces only the members that fail, so one bad member never takes the
// user's relay list with it.
import { z } from 'zod';

export const THEMES = ['dark', 'light', 'system'] as const;

const relaySchema = z.object({
  url: z.url(),
  read: z.boolean(),
  write: z.boolean(),
});

const memberSchemas = {
  theme: z.enum(THEMES),
  relayMetadata: z.object({
    relays: z.array(relaySchema),
    updatedAt: z.number(),
  }),
  publishClientTag: z.boolean(),
} as const;

/** The stored configuration: every top-level member optional. */
export const appConfigSchema = z.object({
  theme: memberSchemas.theme.optional(),
  relayMetadata: memberSchemas.relayMetadata.optional(),
  publishClientTag: memberSchemas.publishClientTag.optional(),
});

export type StoredAppConfig = z.infer<typeof appConfigSchema>;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function memberValid(name: keyof typeof memberSchemas, value: unknown): boolean {
  return memberSchemas[name].safeParse(value).success;
}

/**
 * The raw stored object with each known member that fails its schema left
 * out (so it falls back to its default); valid members and members this
 * version does not know stay as stored. Anything but an object gives {}.
 */
export function sanitizeStoredConfig(raw: unknown): StoredAppConfig {
  if (!isObject(raw)) return {};
  const out: Record<string, unknown> = { ...raw };
  for (const name of Object.keys(memberSchemas) as Array<keyof typeof memberSchemas>) {
    if (name in out && !memberValid(name, out[name])) delete out[name];
  }
  return out as StoredAppConfig;
}

/**
 * The configuration text to store when a backup brings `incoming`: its valid
 * members, with an invalid one replaced by this device's valid member (or
 * left out); null when `incoming` is not a configuration object at all, so
 * the device's own value stays.
 */
export function restoredConfigText(incoming: string, local: string | null): string | null {
  let value: unknown;
  try {
    value = JSON.parse(incoming);
  } catch {
    return null;
  }
  if (!isObject(value)) return null;
  let mine: Record<string, unknown> = {};
  try {
    const parsed: unknown = local === null ? {} : JSON.parse(local);
    if (isObject(parsed)) mine = parsed;
  } catch {
    // an unreadable local value has nothing to keep
  }
  const out: Record<string, unknown> = { ...value };
  for (const name of Object.keys(memberSchemas) as Array<keyof typeof memberSchemas>) {
    if (!(name in out) || memberValid(name, out[name])) continue;
    if (name in mine && memberValid(name, mine[name])) out[name] = mine[name];
    else delete out[name];
  }
  return JSON.stringify(out);
}
