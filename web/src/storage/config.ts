// The application configuration: its stored form, its defaults and how the
// two combine. Pure, so the rules can be tested as a table.
import { appConfigSchema, THEMES, type StoredAppConfig } from './appConfig';

export { THEMES, type StoredAppConfig };
export type Theme = (typeof THEMES)[number];
export type RelayMetadata = NonNullable<StoredAppConfig['relayMetadata']>;

export interface AppConfig {
  theme: Theme;
  relayMetadata: RelayMetadata;
  publishClientTag: boolean;
}

export const DEFAULT_APP_CONFIG: AppConfig = Object.freeze({
  theme: 'light',
  relayMetadata: Object.freeze({ relays: [], updatedAt: 0 }) as RelayMetadata,
  publishClientTag: false,
});

/** A stored value that does not match the schema counts as absent. */
export function readStoredConfig(stored: unknown): StoredAppConfig {
  const parsed = appConfigSchema.safeParse(stored);
  return parsed.success ? parsed.data : {};
}

/** The defaults with the stored members laid over them, member by member. */
export function effectiveConfig(stored: unknown): AppConfig {
  const read = readStoredConfig(stored);
  return {
    theme: read.theme ?? DEFAULT_APP_CONFIG.theme,
    relayMetadata: read.relayMetadata ?? DEFAULT_APP_CONFIG.relayMetadata,
    publishClientTag: read.publishClientTag ?? DEFAULT_APP_CONFIG.publishClientTag,
  };
}
