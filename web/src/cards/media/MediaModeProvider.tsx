// The application root's media mode: the stored setting, provided to every card.
import type { ReactNode } from 'react';
import { MediaModeContext, useStoredMediaMode } from './settings';

export function MediaModeProvider({ children }: { children?: ReactNode }) {
  return <MediaModeContext.Provider value={useStoredMediaMode()}>{children}</MediaModeContext.Provider>;
}
