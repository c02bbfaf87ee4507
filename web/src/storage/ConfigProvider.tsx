import { createContext, useCallback, useContext, useEffect, useMemo, type ReactNode } from 'react';
import { effectiveConfig, type AppConfig, type StoredAppConfig } from './config';
import { sanitizeStoredConfig } from './appConfig';
import { DARK_SCHEME_QUERY, followTheme } from './theme';
import { useStoredValue } from './hooks';
import { STORAGE_KEYS } from './keys';

export interface AppConfigValue {
  config: AppConfig;
  /**
   * Rewrites the stored configuration from the raw stored object: only a
   * member that fails its schema is replaced (by its default), never the rest.
   */
  updateConfig: (update: (stored: StoredAppConfig) => StoredAppConfig) => void;
}

const AppConfigContext = createContext<AppConfigValue | null>(null);

export function AppConfigProvider({ children }: { children?: ReactNode }) {
  const [stored, setStored] = useStoredValue<unknown>(STORAGE_KEYS.APP_CONFIG, {});
  const config = useMemo(() => effectiveConfig(stored), [stored]);
  const updateConfig = useCallback(
    (update: (stored: StoredAppConfig) => StoredAppConfig) => setStored((current: unknown) => update(sanitizeStoredConfig(current))),
    [setStored],
  );

  useEffect(() => {
    const media = typeof window.matchMedia === 'function' ? window.matchMedia(DARK_SCHEME_QUERY) : null;
    return followTheme(config.theme, document.documentElement, media);
  }, [config.theme]);

  const value = useMemo(() => ({ config, updateConfig }), [config, updateConfig]);
  return <AppConfigContext.Provider value={value}>{children}</AppConfigContext.Provider>;
}

export function useAppConfig(): AppConfigValue {
  const value = useContext(AppConfigContext);
  if (!value) throw new Error('useAppConfig must be used inside AppConfigProvider');
  return value;
}
