// Custom emoji in the composer come from the emoji collection through this
// small interface; the collection registers its picker here.
import { createContext, useContext, type ReactNode } from 'react';

export interface EmojiPick {
  /** A shortcode for custom emoji, or the emoji itself. */
  shortcode: string;
  /** The image of a custom emoji. */
  url?: string;
}

export interface ComposeEmojiSource {
  renderPicker(onPick: (pick: EmojiPick) => void): ReactNode;
}

export const ComposeEmojiContext = createContext<ComposeEmojiSource | null>(null);

export function useComposeEmoji(): { available: boolean; renderPicker: ComposeEmojiSource['renderPicker'] } {
  const source = useContext(ComposeEmojiContext);
  return { available: !!source, renderPicker: source ? source.renderPicker : () => null };
}
