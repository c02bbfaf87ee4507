// The check for a newer desktop build, against the web site's version file.
import { isVessa, withTimeoutSignal } from '../bridge';
import { BUILD_NUMBER } from '../buildInfo';

/** The build stamp of this build (the `build` of the embedded "/version.json"). */
export const DESKTOP_BUILD_STAMP: number = BUILD_NUMBER;
export const SITE_VERSION_URL = 'https://sorvalines.app/version.json';
export const DOWNLOAD_PAGE_URL = 'https://sorvalines.app/download';
export const UPDATE_DISMISSED_KEY = 'sorvaline:desktop-update-dismissed';
const UPDATE_FETCH_TIMEOUT_MS = 8_000;

export interface UpdateOffer {
  remoteBuild: number;
  version?: string;
  url: string;
}

function dismissedBuild(): number | null {
  try {
    const text = window.localStorage.getItem(UPDATE_DISMISSED_KEY);
    return text === null ? 0 : Number(text);
  } catch {
    return null;
  }
}

/** The offer of a newer desktop build, or null (also on any failure, and outside the desktop program). */
export async function checkForDesktopUpdate(
  fetchImpl: typeof fetch = (input, init) => fetch(input, init),
): Promise<UpdateOffer | null> {
  if (!isVessa) return null;
  try {
    const response = await fetchImpl(SITE_VERSION_URL, {
      cache: 'no-store',
      signal: withTimeoutSignal(UPDATE_FETCH_TIMEOUT_MS),
    });
    if (!response.ok) return null;
    const info = (await response.json()) as { build?: unknown; version?: unknown; url?: unknown } | null;
    const build = info?.build;
    if (typeof build !== 'number' || !Number.isFinite(build) || build <= DESKTOP_BUILD_STAMP) return null;
    const dismissed = dismissedBuild();
    if (dismissed !== null && dismissed >= build) return null;
    const offer: UpdateOffer = {
      remoteBuild: build,
      url: typeof info?.url === 'string' && info.url.startsWith('https://') ? info.url : DOWNLOAD_PAGE_URL,
    };
    if (typeof info?.version === 'string') offer.version = info.version;
    return offer;
  } catch {
    return null;
  }
}

/** Remembers that the user turned this build's offer down. */
export function dismissUpdate(build: number): void {
  try {
    window.localStorage.setItem(UPDATE_DISMISSED_KEY, String(build));
  } catch {
    // not remembered: offered again next time
  }
}
