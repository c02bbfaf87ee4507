// The video player's causes and their explanations.

export type VideoCause = 'format not supported' | 'decode failed' | 'network error' | 'load aborted' | 'unknown error' | 'timed out' | 'stream error' | 'HLS player unavailable';

/** The cause of a media element error code. */
export function causeOf(code: number | undefined): VideoCause {
  switch (code) {
    case 4:
      return 'format not supported';
    case 3:
      return 'decode failed';
    case 2:
      return 'network error';
    case 1:
      return 'load aborted';
    default:
      return 'unknown error';
  }
}

export function explanationOf(cause: string): string {
  switch (cause) {
    case 'format not supported':
      return 'This player cannot decode this video format. On Linux desktop that is usually H.265/HEVC or AV1, which WebKitGTK may not support. Open it in your system browser or download it.';
    case 'network error':
      return 'The video host blocked or dropped the download (hotlink protection, CORS, or offline). Open the original link in your browser.';
    case 'decode failed':
      return 'The video is corrupt or uses a codec this player lacks. Open it in your browser.';
    case 'load aborted':
      return 'The download was interrupted. Retry, or open it in your browser.';
    default:
      return 'The video could not be loaded. Retry, or open the original link in your browser.';
  }
}

export const VIDEO_WATCHDOG_MS = 15_000;
export const OFFSCREEN_PAUSE_MS = 1_200;
export const NEAR_VIEWPORT_PX = 1_500;
