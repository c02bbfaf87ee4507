// The page side of the desktop integration.
export { startHeartbeat, HEARTBEAT_MS } from './heartbeat';
export { installConsoleMirror, reconcileFileLogging, formatConsoleLine, type FileLoggingStore } from './consoleMirror';
export { initDesktopIntegrations } from './integrations';
export { addCloseFlushTask, runCloseFlush, CLOSE_FLUSH_LIMIT_MS, type CloseFlushHandler } from './closeFlush';
export { nip19FromDeepLink, openDeepLink } from './deepLinks';
export { isHttpUrl, openExternal, captureExternalLinks, openLightningInvoice } from './openers';
export { imageFileName, blobToBase64, toPngBlob, type ImageNotice, type Notify } from './images';
export { ImageMenu, type ImageMenuProps } from './ImageMenu';
export { suppressClicksFor, clicksSuppressed } from './clickShield';
export { checkForDesktopUpdate, dismissUpdate, type UpdateOffer } from './update';
export { UpdateBanner } from './UpdateBanner';
