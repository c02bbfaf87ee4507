// The desktop program's events the page answers: the close request and deep
// links (also the one the program was launched with).
import { isVessa, vessaInvoke, vessaListen } from '../bridge';
import { flushProfileNameHistory, idbSettled } from '../storage';
import { addCloseFlushTask, answerCloseRequest } from './closeFlush';
import { openDeepLink } from './deepLinks';

export async function initDesktopIntegrations(): Promise<void> {
  if (!isVessa) return;
  // Names seen since the last write of the name history reach storage before the window goes.
  addCloseFlushTask(async () => {
    flushProfileNameHistory();
    await idbSettled();
  });
  try {
    await vessaListen('app://before-close', () => {
      void answerCloseRequest();
    });
    await vessaListen<unknown>('deep-link://new-url', (event) => {
      const link = Array.isArray(event.payload) ? (event.payload as unknown[])[0] : event.payload;
      if (typeof link === 'string') openDeepLink(link);
    });
    const current = await vessaInvoke<unknown>('plugin:deep-link|get_current');
    if (Array.isArray(current) && typeof current[0] === 'string') openDeepLink(current[0]);
  } catch (err) {
    console.warn('[desktop] integrations failed to initialize:', err);
  }
}
