// The stored values the settings menu and its dialogs set.
import { STORAGE_KEYS, useDeviceStoredValue, useStoredValue } from '../../storage';
import {
  DEFAULT_AVATAR_CAP,
  DEFAULT_FETCH_INTERVAL,
  DEFAULT_IMAGE_CAP,
  DEFAULT_MULTIPLIER,
  readMediaMode,
  readSizeChoice,
  readSound,
  type MediaMode,
  type SizeChoice,
  type SoundChoice,
} from '../presets';

export function useSettingsValues() {
  const [modeRaw, setMode] = useStoredValue<string>(STORAGE_KEYS.ENHANCEMENTS_MODE, 'full');
  const [multiplierRaw, setMultiplier] = useDeviceStoredValue<number>(STORAGE_KEYS.FEED_LIMIT_MULTIPLIER, DEFAULT_MULTIPLIER);
  const [intervalRaw, setInterval] = useStoredValue<number>(STORAGE_KEYS.AUTOFETCH_INTERVAL_SECS, DEFAULT_FETCH_INTERVAL);
  const [avatarRaw, setAvatarCap] = useStoredValue<string>(STORAGE_KEYS.AVATAR_SIZE_LIMIT, DEFAULT_AVATAR_CAP);
  const [imageRaw, setImageCap] = useStoredValue<string>(STORAGE_KEYS.IMAGE_SIZE_LIMIT, DEFAULT_IMAGE_CAP);
  const [soundRaw, setSound] = useStoredValue<string>(STORAGE_KEYS.CONSOLIDATE_SOUND, 'solitaire');
  const [accelerate, setAccelerate] = useStoredValue<boolean>(STORAGE_KEYS.SOUND_ACCELERATE, false);
  return {
    mode: readMediaMode(modeRaw) as MediaMode,
    setMode: (m: MediaMode) => setMode(m),
    multiplier: typeof multiplierRaw === 'number' ? multiplierRaw : DEFAULT_MULTIPLIER,
    setMultiplier: (n: number) => setMultiplier(n),
    interval: typeof intervalRaw === 'number' ? intervalRaw : DEFAULT_FETCH_INTERVAL,
    setInterval: (n: number) => setInterval(n),
    avatarCap: readSizeChoice(avatarRaw, DEFAULT_AVATAR_CAP) as SizeChoice,
    setAvatarCap: (c: SizeChoice) => setAvatarCap(c),
    imageCap: readSizeChoice(imageRaw, DEFAULT_IMAGE_CAP) as SizeChoice,
    setImageCap: (c: SizeChoice) => setImageCap(c),
    sound: readSound(soundRaw) as SoundChoice,
    setSound: (s: SoundChoice) => setSound(s),
    accelerate: accelerate === true,
    setAccelerate: (b: boolean) => setAccelerate(b),
  };
}
