// The page side of the desktop integration.
export { initDesktopIntegrations, runCloseFlush, setCloseFlushHandler, startHeartbeat } from './desktop';
