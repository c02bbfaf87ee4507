// Gives note cards the user's emoji packs. The packs come from the emoji
// collection, which has a script of its own: it loads beside the app (never
// around it), and until it has, cards show packs without the user's state.
import { lazy, Suspense, useMemo, useState, type ReactNode } from 'react';
import { KindHandlersContext, useKindHandlers, type EmojiPackStore } from '../cards';

const EmojiPackSource = lazy(() => import('./emoji/PackSource'));

export function EmojiPackHandlers({ children }: { children?: ReactNode }) {
  const outer = useKindHandlers();
  const [emojiPacks, setEmojiPacks] = useState<EmojiPackStore | null>(null);
  const handlers = useMemo(() => (emojiPacks ? { ...outer, emojiPacks } : outer), [outer, emojiPacks]);
  return (
    <KindHandlersContext.Provider value={handlers}>
      <Suspense fallback={null}>
        <EmojiPackSource onStore={setEmojiPacks} />
      </Suspense>
      {children}
    </KindHandlersContext.Provider>
  );
}
