// A text cut to a visible length with "Show More".
import { truncateVisible, visibleLength } from './length';

export function PreviewText({ text, limit, onMore }: { text: string; limit: number; onMore: () => void }) {
  const long = visibleLength(text) > limit;
  return (
    <div className="whitespace-pre-wrap break-words text-sm">
      {long ? truncateVisible(text, limit) : text}
      {long && (
        <button
          type="button"
          className="ml-1 text-xs text-accent"
          onClick={(e) => {
            e.stopPropagation();
            onMore();
          }}
        >
          Show More
        </button>
      )}
    </div>
  );
}
