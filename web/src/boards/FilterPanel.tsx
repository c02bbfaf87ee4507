// The filter panel of a tab: dismissed-note recovery on boards, own and
// pinned notes, the kind toggles with their counts and mode, hashtag chips
// and the content filters.
import {
  BookOpen,
  Bookmark,
  ChefHat,
  FileText,
  GitBranch,
  Globe,
  HandHeart,
  Heart,
  Highlighter,
  Image,
  MessageSquare,
  Mic,
  Podcast,
  Radio,
  Repeat2,
  Smile,
  Video,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { STORAGE_KEYS, useStoredValue } from '../storage';
import { Button, ChevronDown, ChevronRight, TextInput, cn } from '../ui/input';
import {
  FILTER_KEYS,
  FILTER_KEY_LABELS,
  clearAllFilters,
  contentFilterActive,
  effectiveMode,
  filtersActive,
  hiddenKeys,
  hideAll,
  showAll,
  toggleHashtag,
  toggleKey,
  toggleMode,
} from './filterSettings';
import type { FilterKey, FilterSettings, TabType } from './filterSettings';

const KEY_ICONS: Readonly<Record<FilterKey, LucideIcon>> = {
  posts: FileText,
  replies: MessageSquare,
  articles: BookOpen,
  videos: Video,
  images: Image,
  reposts: Repeat2,
  reactions: Heart,
  highlights: Highlighter,
  recipes: ChefHat,
  voice: Mic,
  podcast: Podcast,
  live: Radio,
  bookmark: Bookmark,
  nsite: Globe,
  gratitude: HandHeart,
  git: GitBranch,
  emoji: Smile,
};

export const EXACT_TEXT_DEBOUNCE_MS = 250;
const SHOWN_CHIPS = 10;

export interface FilterPanelProps {
  settings: FilterSettings;
  tabType: TabType;
  /** Boards offer the recovery view of dismissed notes. */
  board?: boolean;
  /** "Include my notes" (not on Me or Discover). */
  ownNotes?: boolean;
  /** "Pinned" / "Unpinned" (Me). */
  pinSwitches?: boolean;
  counts: ReadonlyMap<string, number>;
  hashtagChips: ReadonlyArray<readonly [string, number]>;
  onChange: (next: FilterSettings) => void;
}

function Check({ checked, onChange, children, title }: { checked: boolean; onChange: (v: boolean) => void; children: ReactNode; title?: string }) {
  return (
    <label className="inline-flex cursor-pointer select-none items-center gap-1.5 text-xs" title={title}>
      <input type="checkbox" className="size-3.5 accent-[var(--color-accent)]" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {children}
    </label>
  );
}

/** The exact-text field: applied 250 ms after the last keystroke. */
function ExactText({ value, onCommit }: { value: string; onCommit: (v: string) => void }) {
  const [text, setText] = useState(value);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => setText(value), [value]);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return (
    <TextInput
      name="exact-text"
      className="h-7 max-w-56"
      value={text}
      onChange={(e) => {
        const v = e.target.value;
        setText(v);
        if (timer.current) clearTimeout(timer.current);
        timer.current = setTimeout(() => onCommit(v), EXACT_TEXT_DEBOUNCE_MS);
      }}
    />
  );
}

export function FilterPanel(p: FilterPanelProps) {
  const s = p.settings;
  const set = (patch: Partial<FilterSettings>) => p.onChange({ ...s, ...patch });
  const collapsed = s.filtersCollapsed ?? true;
  const active = filtersActive(s, p.tabType);
  const [contentOpen, setContentOpen] = useStoredValue<boolean>(STORAGE_KEYS.FILTERS_OPEN, false);
  const hidden = new Set(hiddenKeys(s, p.tabType));
  const mode = effectiveMode(s, hidden.size);
  const contentActive = contentFilterActive(s);
  const activeTags = new Set(s.hashtagFilters ?? []);

  if (collapsed) {
    return (
      <div className="flex items-center" data-filter-panel="collapsed">
        <Button variant="ghost" size="sm" aria-label="Expand filters" title="Show filters" onClick={() => set({ filtersCollapsed: false })}>
          <ChevronRight />
          Filters
          {active && <span className="size-1.5 rounded-full bg-accent" data-filters-active="" aria-label="Filters active" />}
        </Button>
      </div>
    );
  }

  const nothingHidden = hidden.size === 0;
  return (
    <div className="grid gap-2.5 rounded-lg border border-border bg-surface p-3" data-filter-panel="open">
      <div className="flex flex-wrap items-center gap-x-4 gap-y-1.5">
        <Button variant="ghost" size="sm" className="-ml-1" onClick={() => set({ filtersCollapsed: true })}>
          <ChevronDown />
          Hide filters
        </Button>
        {p.board && (
          <Check checked={!!s.showDismissed} onChange={(v) => set({ showDismissed: v })} title="Recovery view for this sorvaline. Normally dismissed notes stay hidden.">
            Show dismissed notes
          </Check>
        )}
        {p.ownNotes && (
          <Check checked={!!s.showOwnNotes} onChange={(v) => set({ showOwnNotes: v })}>
            Include my notes
          </Check>
        )}
        {p.pinSwitches && (
          <>
            <Check checked={s.showPinned ?? true} onChange={(v) => set({ showPinned: v })}>
              Pinned
            </Check>
            <Check checked={s.showUnpinned ?? true} onChange={(v) => set({ showUnpinned: v })}>
              Unpinned
            </Check>
          </>
        )}
        {active && (
          <Button variant="link" size="sm" className="ml-auto text-xs" onClick={() => p.onChange(clearAllFilters(s))}>
            ✕ Clear all filters
          </Button>
        )}
      </div>

      <div className="flex flex-wrap items-center gap-x-3 gap-y-1.5" data-kind-row="">
        <Check
          checked={nothingHidden}
          onChange={() => p.onChange(nothingHidden ? hideAll(s) : showAll(s))}
          title={nothingHidden ? 'Showing all types. Click to hide everything, then toggle individual types.' : 'Hiding all types. Click to show everything.'}
        >
          <span className="font-medium">{nothingHidden ? 'All' : 'None'}</span>
        </Check>
        {!nothingHidden && (
          <Button
            variant="outline"
            size="sm"
            className="h-6 px-2"
            data-filter-mode={mode}
            title={
              mode === 'strict'
                ? 'Strict: hides a note if ANY of its types is toggled off.'
                : 'Loose: keeps a note if any of its specific types is still on — a reaction to a video survives hiding reactions.'
            }
            onClick={() => p.onChange(toggleMode(s, p.tabType))}
          >
            {mode === 'strict' ? 'Strict' : 'Loose'}
          </Button>
        )}
        <span className="h-4 w-px bg-border" aria-hidden />
        {FILTER_KEYS.map((k) => {
          const Icon = KEY_ICONS[k];
          const on = !hidden.has(k);
          const n = p.counts.get(k) ?? 0;
          return (
            <label key={k} data-filter-key={k} className={cn('inline-flex cursor-pointer select-none items-center gap-1 text-xs', !on && 'text-muted')}>
              <input type="checkbox" className="size-3.5" checked={on} onChange={() => p.onChange(toggleKey(s, p.tabType, k))} />
              <Icon className="size-3.5" aria-hidden />
              {n > 0 && <span className="tabular-nums text-muted">{n}</span>}
              {FILTER_KEY_LABELS[k]}
            </label>
          );
        })}
      </div>

      {p.hashtagChips.length > 0 && (
        <div className="flex flex-wrap gap-1" data-hashtag-chips="">
          {p.hashtagChips.slice(0, SHOWN_CHIPS).map(([tag, n]) => (
            <button
              key={tag}
              type="button"
              aria-pressed={activeTags.has(tag.toLowerCase())}
              onClick={() => p.onChange(toggleHashtag(s, tag))}
              className={cn(
                'rounded-full border px-2 py-0.5 text-xs',
                activeTags.has(tag.toLowerCase()) ? 'border-accent bg-accent text-accent-foreground' : 'border-border hover:bg-surface-2',
              )}
            >
              #{tag} <span className="tabular-nums opacity-70">{n}</span>
            </button>
          ))}
        </div>
      )}

      <div className="grid gap-1.5">
        <button type="button" className="inline-flex items-center gap-1 justify-self-start text-xs font-medium" aria-expanded={contentOpen} onClick={() => setContentOpen(!contentOpen)}>
          {contentOpen ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
          Hide notes with:{contentActive && <span className="text-accent"> (active)</span>}
        </button>
        {contentOpen && (
          <div className="grid gap-1.5 pl-5" data-content-filters="">
            <label className="inline-flex items-center gap-1.5 text-xs">
              Hide posts with
              <TextInput
                type="number"
                name="min-chars"
                min={0}
                max={500}
                className="h-7"
                style={{ width: '4.5rem' }}
                value={s.hideMinChars ?? 0}
                onChange={(e) => set({ hideMinChars: Math.max(0, Math.min(500, Math.floor(Number(e.target.value) || 0))) })}
              />
              or fewer characters
            </label>
            <div className="flex flex-wrap gap-x-4 gap-y-1">
              <Check checked={!!s.hideOnlyEmoji} onChange={(v) => set({ hideOnlyEmoji: v })}>
                Only emojis
              </Check>
              <Check checked={!!s.hideOnlyMedia} onChange={(v) => set({ hideOnlyMedia: v })}>
                Only media
              </Check>
              <Check checked={!!s.hideOnlyLinks} onChange={(v) => set({ hideOnlyLinks: v })}>
                Only links
              </Check>
              <Check checked={!!s.hideMarkdown} onChange={(v) => set({ hideMarkdown: v })}>
                Markdown
              </Check>
            </div>
            <label className="inline-flex items-center gap-1.5 text-xs">
              Contains this text:
              <ExactText value={s.hideExactText ?? ''} onCommit={(v) => set({ hideExactText: v })} />
            </label>
            <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-xs">
              <span>... but always show:</span>
              {(
                [
                  ['allowPV', 'PV'],
                  ['allowGM', 'GM'],
                  ['allowGN', 'GN'],
                  ['allowEyes', '👀'],
                  ['allow100', '💯'],
                ] as const
              ).map(([field, label]) => (
                <Check key={field} checked={!!s[field]} onChange={(v) => set({ [field]: v })}>
                  {label}
                </Check>
              ))}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
