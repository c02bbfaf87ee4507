// The last dialog of the first-run onboarding: feed, media, tagging and emoji.
import { useState } from 'react';
import { Dialog } from 'radix-ui';
import { Button } from '../../ui/input';
import { STORAGE_KEYS, useStoredValue } from '../../storage';
import { useAppConfig } from '../../storage/ConfigProvider';
import { useSettingsValues } from './useSettingsValues';
import { AVATAR_SIZE_OPTIONS, IMAGE_SIZE_OPTIONS, MEDIA_MODES, type MediaMode, type SizeChoice } from '../presets';
import { EmojiSetsDialog } from './SettingsDialogs';

export const EMOJI_HANDOFF_MS = 150;

export interface FirstRunPreferencesProps {
  open: boolean;
  setOpen: (open: boolean) => void;
  multiplier: number;
  setMultiplier: (n: number) => void;
  interval: number;
  setInterval: (n: number) => void;
  autofetch: boolean;
  setAutofetch: (b: boolean) => void;
  loadAllMedia: boolean;
  setLoadAllMedia: (b: boolean) => void;
  mode: MediaMode;
  setMode: (m: MediaMode) => void;
  avatarCap: SizeChoice;
  setAvatarCap: (c: SizeChoice) => void;
  imageCap: SizeChoice;
  setImageCap: (c: SizeChoice) => void;
  clientTag: boolean;
  setClientTag: (b: boolean) => void;
  useCustomEmoji: boolean;
  setUseCustomEmoji: (b: boolean) => void;
  /** Called when the onboarding may go on (at once, or after the emoji dialog closed). */
  onDone: () => void;
}

function Pick<T extends string | number | boolean>({ label, value, options, onChange }: { label: string; value: T; options: ReadonlyArray<{ value: T; label: string; note?: string }>; onChange: (v: T) => void }) {
  return (
    <div className="grid gap-1" role="radiogroup" aria-label={label}>
      <span className="text-xs font-medium">{label}</span>
      <div className="flex flex-wrap gap-1">
        {options.map((o) => (
          <Button key={String(o.value)} size="sm" role="radio" aria-checked={o.value === value} variant={o.value === value ? 'default' : 'outline'} onClick={() => onChange(o.value)}>
            {o.label}
          </Button>
        ))}
      </div>
      {options.find((o) => o.value === value)?.note && <p className="text-xs text-muted">{options.find((o) => o.value === value)?.note}</p>}
    </div>
  );
}

export function FirstRunPreferences(p: FirstRunPreferencesProps) {
  const [emojiOpen, setEmojiOpen] = useState(false);
  const done = () => {
    p.setOpen(false);
    if (p.useCustomEmoji) {
      setTimeout(() => setEmojiOpen(true), EMOJI_HANDOFF_MS);
    } else {
      p.onDone();
    }
  };
  return (
    <>
      <Dialog.Root open={p.open} onOpenChange={(o) => !o && done()}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
          <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-[min(94vw,480px)] -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg border border-border bg-background p-4 text-sm shadow-xl">
            <Dialog.Title className="text-base font-semibold">One last thing — make it yours</Dialog.Title>
            <Dialog.Description className="text-xs text-muted">Choose feed, media, tagging, and emoji preferences</Dialog.Description>
            <section className="grid gap-2" aria-label="Feed loading">
              <h4 className="font-medium">Feed loading</h4>
              <p className="text-xs text-muted">Bigger batches show more at once but use more bandwidth.</p>
              <Pick label="Feed load size" value={p.multiplier} onChange={p.setMultiplier} options={[{ value: 1, label: '1x — lighter' }, { value: 2, label: '2x — fuller' }, { value: 3, label: '3x — fullest' }]} />
              <Pick label="Background refresh interval" value={p.interval} onChange={p.setInterval} options={[{ value: 180, label: 'Every 3 min' }, { value: 120, label: 'Every 2 min' }, { value: 60, label: 'Every 1 min' }]} />
            </section>
            <Pick
              label="Fetch new notes automatically?"
              value={p.autofetch}
              onChange={p.setAutofetch}
              options={[
                { value: true, label: 'Yes, auto-refresh', note: 'Feeds quietly check for new notes in the background at the interval above.' },
                { value: false, label: 'No, when I say so', note: 'Notes load when you open the app or hit refresh. Less traffic, longer battery.' },
              ]}
            />
            <section className="grid gap-2" aria-label="Images and video">
              <Pick
                label="Images and video"
                value={p.loadAllMedia}
                onChange={p.setLoadAllMedia}
                options={[
                  { value: true, label: 'Display automatically', note: 'Media loads itself as you scroll — up to the size limits below.' },
                  { value: false, label: 'Click-to-load', note: 'A placeholder until you tap it. Nothing is fetched from media hosts unless you ask.' },
                ]}
              />
              <p className="text-xs text-muted">Size limits cap what loads automatically — bigger files wait for a click no matter which mode you picked.</p>
              <Pick label="Image file size max" value={p.imageCap} onChange={p.setImageCap} options={IMAGE_SIZE_OPTIONS} />
              <Pick label="Avatar file size max" value={p.avatarCap} onChange={p.setAvatarCap} options={AVATAR_SIZE_OPTIONS} />
            </section>
            <section className="grid gap-2" aria-label="On a slow connection?">
              <h4 className="font-medium">On a slow connection?</h4>
              <p className="text-xs text-muted">"Balanced" loads media only when you tap it; "Text only" shows no media or previews at all.</p>
              <Pick label="Enhancements" value={p.mode} onChange={p.setMode} options={MEDIA_MODES} />
            </section>
            <Pick
              label="Tag your posts with the app's name?"
              value={p.clientTag}
              onChange={p.setClientTag}
              options={[
                { value: false, label: 'Keep me untagged', note: 'No client metadata on anything I publish.' },
                { value: true, label: 'Tag my posts', note: 'Every post carries a tag naming Sorvalines.' },
              ]}
            />
            <p className="text-xs text-muted">The tag is permanent public metadata on what you publish. You can change this choice later under Advanced settings.</p>
            <section className="grid gap-1" aria-label="Custom emoji">
              <h4 className="font-medium">Custom emoji</h4>
              <p className="text-xs text-muted">The built-in "Sorvalines-Default" pack is ready to use.</p>
              <label className="flex items-start gap-2">
                <input type="checkbox" checked={p.useCustomEmoji} onChange={() => p.setUseCustomEmoji(!p.useCustomEmoji)} />
                <span>
                  Customize emoji packs next
                  <span className="block text-xs text-muted">Or just skip that step and go right to your Sorvalines.</span>
                </span>
              </label>
            </section>
            <div className="flex justify-end">
              <Button onClick={done}>{p.useCustomEmoji ? 'Set up my emoji ->' : 'Done'}</Button>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
      <EmojiSetsDialog
        open={emojiOpen}
        onOpenChange={(o) => {
          setEmojiOpen(o);
          if (!o) p.onDone();
        }}
      />
    </>
  );
}

/** The preferences dialog that ends onboarding, bound to the stored settings it sets. */
export function OnboardingPreferences({ open, setOpen, onDone }: { open: boolean; setOpen: (open: boolean) => void; onDone: () => void }) {
  const v = useSettingsValues();
  const { config, updateConfig } = useAppConfig();
  // The first choice holds for wide and small screens alike.
  const [autofetch, setAutofetch] = useStoredValue<boolean>(STORAGE_KEYS.AUTOFETCH, false);
  const [, setAutofetchSmall] = useStoredValue<boolean>(STORAGE_KEYS.AUTOFETCH_SMALL, false);
  const [loadAllMedia, setLoadAllMedia] = useStoredValue<boolean>(STORAGE_KEYS.LOAD_ALL_MEDIA, false);
  const [, setLoadAllMediaSmall] = useStoredValue<boolean>(STORAGE_KEYS.LOAD_ALL_MEDIA_SMALL, false);
  const [useCustomEmoji, setUseCustomEmoji] = useState(false);
  return (
    <FirstRunPreferences
      {...v}
      open={open}
      setOpen={setOpen}
      autofetch={autofetch === true}
      setAutofetch={(b) => {
        setAutofetch(b);
        setAutofetchSmall(b);
      }}
      loadAllMedia={loadAllMedia === true}
      setLoadAllMedia={(b) => {
        setLoadAllMedia(b);
        setLoadAllMediaSmall(b);
      }}
      clientTag={config.publishClientTag === true}
      setClientTag={(b) => updateConfig((c) => ({ ...c, publishClientTag: b }))}
      useCustomEmoji={useCustomEmoji}
      setUseCustomEmoji={setUseCustomEmoji}
      onDone={onDone}
    />
  );
}
