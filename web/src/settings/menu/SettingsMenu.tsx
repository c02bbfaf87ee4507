// The settings menu behind the gear button of the main view's header.
import { useEffect, useState } from 'react';
import { DropdownMenu, Dialog } from 'radix-ui';
import { useQueryClient } from '@tanstack/react-query';
import { DeleteAccountDialog } from '../../auth';
import { useOnboarding, useOnboardingReset } from '../../discover/useOnboarding';
import { useNostr } from '../../relay';
import { previewConsolidationSound, restoreOwnDismissed, useOptionalSavedLists } from '../../saved';
import { takeWipeFailure, WIPE_FAILED_TITLE } from '../../auth/accounts';
import { STORAGE_KEYS, useStoredValue } from '../../storage';
import { useAppConfig } from '../../storage/ConfigProvider';
import { toast } from '../../ui/notices';
import { Button, Settings } from '../../ui/input';
import { clearFetchedNotes, readDismissedIds } from '../dataActions';
import { currentLevel, SOUND_CHOICES, THROUGHPUT_LEVELS, throughputLabel } from '../presets';
import type { AdvancedSection } from '../AdvancedSettings';
import { AdvancedDialog, EmojiSetsDialog } from './SettingsDialogs';
import { ThroughputSettings } from './ThroughputSettings';
import { useSettingsValues } from './useSettingsValues';

/** Opens the Advanced dialog from anywhere in the page (detail: {section}). */
export const OPEN_ADVANCED_EVENT = 'sorvaline:open-advanced';

const itemClass = 'flex cursor-default select-none items-center gap-2 rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-surface-2';
const contentClass = 'z-50 min-w-44 rounded-md border border-border bg-background p-1 shadow-lg';

/** The host side of the Advanced dialog: the stored toggles and the actions it calls. */
function useAdvancedHost() {
  const queryClient = useQueryClient();
  const { config, updateConfig } = useAppConfig();
  const [collapseReactions, setCollapse] = useStoredValue<boolean>(STORAGE_KEYS.COLLAPSE_REACTIONS, true);
  const [renderMarkdown, setMarkdown] = useStoredValue<boolean>(STORAGE_KEYS.RENDER_MARKDOWN, true);
  const [showFeedStats, setStats] = useStoredValue<boolean>(STORAGE_KEYS.SHOW_FEED_STATS, true);
  const [showAll, setShowAll] = useStoredValue<string>(STORAGE_KEYS.SHOW_ALL_EMBEDS, '0', { serialize: (v) => v, deserialize: (t) => t });
  const resetOnboarding = useOnboardingReset();
  const onboarding = useOnboarding();
  const { user, pool } = useNostr();
  const lists = useOptionalSavedLists();
  const [dismissed] = useStoredValue<string[]>(STORAGE_KEYS.DISMISSED_NOTES, [], { serialize: (v) => JSON.stringify(v), deserialize: (t) => readDismissedIds(t) });
  return {
    dismissedCount: dismissed.length,
    publishClientTag: config.publishClientTag === true,
    onToggleClientTag: () => updateConfig((c) => ({ ...c, publishClientTag: !(c.publishClientTag === true) })),
    collapseReactions,
    onToggleCollapseReactions: () => setCollapse(!collapseReactions),
    renderMarkdown,
    onToggleRenderMarkdown: () => setMarkdown(!renderMarkdown),
    showFeedStats,
    onToggleShowFeedStats: () => setStats(!showFeedStats),
    showAllEmbeds: showAll === '1',
    onToggleShowAllEmbeds: () => setShowAll(showAll === '1' ? '0' : '1'),
    onClearFetchedNotes: () => void clearFetchedNotes(queryClient),
    onResetOnboarding: resetOnboarding,
    isOnboarding: onboarding.active,
    ...(lists
      ? {
          onClearDismissed: () => lists.dismissals.clearDismissed(),
          ...(user
            ? { onRestoreOwnDismissed: () => void restoreOwnDismissed(lists.dismissals, user.pubkey, (filters, opts) => pool.query(filters, opts), toast) }
            : {}),
        }
      : {}),
  };
}

/** The Advanced dialog with its host values; mounted only while open. */
function AdvancedHost({ section, onClose, onDeleteAccount }: { section: AdvancedSection; onClose: () => void; onDeleteAccount: () => void }) {
  const host = useAdvancedHost();
  return <AdvancedDialog open onOpenChange={(o) => !o && onClose()} initialSection={section} onDeleteAccount={onDeleteAccount} {...host} />;
}

export function SettingsMenu() {
  const v = useSettingsValues();
  const [advanced, setAdvanced] = useState<AdvancedSection | null>(null);
  const [emojiOpen, setEmojiOpen] = useState(false);
  const [throughputOpen, setThroughputOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const level = currentLevel(v.multiplier, v.interval);

  useEffect(() => {
    // A wipe that could not remove everything says so on the fresh page.
    const failure = takeWipeFailure();
    if (failure) toast({ title: WIPE_FAILED_TITLE, description: failure, variant: 'destructive' });
    const open = (e: Event) => {
      const s = (e as CustomEvent<{ section?: AdvancedSection }>).detail?.section;
      setAdvanced(s ?? 'main');
    };
    window.addEventListener(OPEN_ADVANCED_EVENT, open);
    return () => window.removeEventListener(OPEN_ADVANCED_EVENT, open);
  }, []);

  return (
    <>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <Button variant="ghost" size="icon" aria-label="Settings">
            <Settings />
          </Button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" sideOffset={4} className={contentClass}>
            <DropdownMenu.Item className={itemClass} onSelect={() => setEmojiOpen(true)}>
              Emoji Sets
            </DropdownMenu.Item>
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className={itemClass}>Sound: {SOUND_CHOICES.find((s) => s.value === v.sound)?.label}</DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className={contentClass}>
                  {SOUND_CHOICES.map((s) => (
                    <DropdownMenu.Item
                      key={s.value}
                      className={itemClass}
                      onSelect={() => {
                        v.setSound(s.value);
                        void previewConsolidationSound(s.value);
                      }}
                    >
                      {v.sound === s.value ? '✓ ' : ''}
                      {s.label}
                    </DropdownMenu.Item>
                  ))}
                  {v.sound !== 'off' && (
                    <>
                      <DropdownMenu.Separator className="my-1 h-px bg-border" />
                      <DropdownMenu.Item className={itemClass} onSelect={() => v.setAccelerate(!v.accelerate)}>
                        {v.accelerate ? 'Accelerate' : 'Shuffle'}
                      </DropdownMenu.Item>
                    </>
                  )}
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className={itemClass}>{throughputLabel(v.multiplier, v.interval)}</DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className={contentClass}>
                  {THROUGHPUT_LEVELS.map((l) => (
                    <DropdownMenu.Item
                      key={l.level}
                      className={itemClass}
                      onSelect={() => {
                        v.setMultiplier(l.multiplier);
                        v.setInterval(l.interval);
                      }}
                    >
                      {level === l.level ? '✓ ' : ''}
                      {l.level}x
                    </DropdownMenu.Item>
                  ))}
                  <DropdownMenu.Separator className="my-1 h-px bg-border" />
                  <DropdownMenu.Item className={itemClass} onSelect={() => setThroughputOpen(true)}>
                    {level === null ? '✓ ' : ''}Customize…
                  </DropdownMenu.Item>
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className={itemClass}>Relays &amp; Servers</DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent className={contentClass}>
                  <DropdownMenu.Item className={itemClass} onSelect={() => setAdvanced('relays')}>
                    Relays
                  </DropdownMenu.Item>
                  <DropdownMenu.Item className={itemClass} onSelect={() => setAdvanced('blossom')}>
                    Blossom Servers
                  </DropdownMenu.Item>
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
            <DropdownMenu.Separator className="my-1 h-px bg-border" />
            <DropdownMenu.Item className={itemClass} onSelect={() => setAdvanced('main')}>
              Advanced…
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      {advanced !== null && <AdvancedHost section={advanced} onClose={() => setAdvanced(null)} onDeleteAccount={() => setDeleting(true)} />}
      {deleting && <DeleteAccountDialog open onOpenChange={setDeleting} />}
      <EmojiSetsDialog open={emojiOpen} onOpenChange={setEmojiOpen} />
      <Dialog.Root open={throughputOpen} onOpenChange={setThroughputOpen}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid w-[min(94vw,420px)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl">
            <Dialog.Title className="text-base font-semibold">Throughput Settings</Dialog.Title>
            <Dialog.Description className="text-xs text-muted">Fine-tune feed speed and bandwidth usage</Dialog.Description>
            <ThroughputSettings {...v} />
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </>
  );
}
