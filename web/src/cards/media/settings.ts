// The media settings as view components read them, and the page-wide sets
// of what the user already opened.
import { createContext, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import { STORAGE_KEYS, idbGetSync, useStoredValue, type StoredValueSerializer } from '../../storage';
import { toast } from '../../ui/notices';
import { readMediaMode, readSizeChoice, type MediaMode, type SizeChoice } from './mode';
import { displayImageUrl } from './address';
import { mediaServers } from './servers';

/** Stored values kept as plain text (or as a JSON text, from older writers). */
export const plainText: StoredValueSerializer<string> = {
  serialize: (v) => v,
  deserialize: (text) => {
    if (text.startsWith('"')) {
      try {
        const v: unknown = JSON.parse(text);
        if (typeof v === 'string') return v;
      } catch {
        // kept as written
      }
    }
    return text;
  },
};

export interface MediaSettings {
  mode: MediaMode;
  textOnly: boolean;
  imageChoice: SizeChoice;
  avatarChoice: SizeChoice;
  proxyTemplate: string;
  showAllEmbeds: boolean;
  /** The media servers mirrors are read from (the start-up list). */
  blossomServers: string[];
}

/** The media mode the page's root provides (read once there); null outside it. */
export const MediaModeContext = createContext<MediaMode | null>(null);

/** The stored media mode of the settings, as the media code reads it. */
export function useStoredMediaMode(): MediaMode {
  const [mode] = useStoredValue(STORAGE_KEYS.ENHANCEMENTS_MODE, 'full', plainText);
  return readMediaMode(mode);
}

export function useMediaSettings(): MediaSettings {
  const provided = useContext(MediaModeContext);
  const stored = useStoredMediaMode();
  const [image] = useStoredValue(STORAGE_KEYS.IMAGE_SIZE_LIMIT, 'large', plainText);
  const [avatar] = useStoredValue(STORAGE_KEYS.AVATAR_SIZE_LIMIT, 'none', plainText);
  const [template] = useStoredValue(STORAGE_KEYS.IMAGE_PROXY_TEMPLATE, '', plainText);
  const [showAll] = useStoredValue(STORAGE_KEYS.SHOW_ALL_EMBEDS, '0', plainText);
  // The media server list is the start-up one; a write of the stored list reads it again.
  const [storedServers] = useStoredValue(STORAGE_KEYS.BLOSSOM_SERVERS, '[]', plainText);
  const blossomServers = useMemo(() => mediaServers(), [storedServers]);
  const m = provided ?? stored;
  return {
    mode: m,
    textOnly: m === 'text-only',
    imageChoice: readSizeChoice(image),
    avatarChoice: readSizeChoice(avatar),
    // Only an https template is ever used (the settings screen refuses others).
    proxyTemplate: /^https:\/\//i.test(template) && template.includes('{url}') ? template : '',
    showAllEmbeds: showAll === '1',
    blossomServers,
  };
}

/**
 * The address a decorative image (a profile banner, a badge) loads from under
 * the media settings: nothing in the text-only mode, else the display address
 * (not blocked, through the image proxy).
 */
export function useDisplayImage(url: unknown): string | null {
  const settings = useMediaSettings();
  if (settings.textOnly || typeof url !== 'string' || !/^https?:\/\//i.test(url.trim())) return null;
  return displayImageUrl(url.trim(), settings.proxyTemplate);
}

/** The proxy template outside React (the lightbox's shown address). */
export function currentProxyTemplate(): string {
  const t = plainText.deserialize?.(idbGetSync(STORAGE_KEYS.IMAGE_PROXY_TEMPLATE) ?? '') ?? '';
  return /^https:\/\//i.test(t) && t.includes('{url}') ? t : '';
}

export const EMBED_PREFS_EVENT = 'sorvaline:embed-prefs';

// ---- what the user opened, per URL and media state, for the page's life ----
const opened = new Set<string>();
const listeners = new Set<() => void>();

/** A page-wide "opened" flag for one URL in one media state (withheld, blurred, load every player). */
export function useOpened(scope: string, url: string, state: string): [boolean, () => void] {
  const key = `${scope}\u0000${state}\u0000${url}`;
  const [, bump] = useState(0);
  useEffect(() => {
    const l = () => bump((n) => n + 1);
    listeners.add(l);
    return () => void listeners.delete(l);
  }, []);
  const open = useCallback(() => {
    opened.add(key);
    for (const l of listeners) l();
  }, [key]);
  return [opened.has(key), open];
}

export function resetOpened(): void {
  opened.clear();
}

/** The image menu's notices go to the page's notice store. */
export const imageNotify = (n: { title: string; description?: string; variant?: 'default' | 'destructive' }) =>
  void toast({ ...n, duration: 3_000 });
