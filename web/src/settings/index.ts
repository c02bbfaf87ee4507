// Settings: the Advanced dialog and its screens, the settings menu, presets,
// first-run preferences, the proxy templates and the emoji collection.
export {
  applyImageProxy,
  applyProxyTemplates,
  applyRestoredTemplate,
  currentImageProxyTemplateForTests,
  currentTitleEndpoint,
  lookupVideoTitle,
  onTitleEndpointChange,
  setImageProxyTemplate,
  setTitleEndpoint,
  validateImageProxyTemplate,
  validateTitleEndpoint,
} from './templates';
export type { VideoTitle } from './templates';
export { kindLabel, KIND_LABELS } from './kindLabels';
export {
  MEDIA_MODES,
  IMAGE_SIZE_OPTIONS,
  AVATAR_SIZE_OPTIONS,
  PRESETS,
  THROUGHPUT_LEVELS,
  currentPreset,
  currentLevel,
} from './presets';
export type { MediaMode, SizeChoice } from './presets';
export { FETCHED_NOTE_QUERY_KEYS, clearFetchedNotes } from './dataActions';
export { SettingsMenu, OPEN_ADVANCED_EVENT } from './menu/SettingsMenu';
export { AdvancedDialog, EmojiSetsDialog } from './menu/SettingsDialogs';
export { ThroughputSettings } from './menu/ThroughputSettings';
export { OnboardingPreferences, EMOJI_HANDOFF_MS } from './menu/FirstRunPreferences';
export type { AdvancedSection, AdvancedSettingsProps } from './AdvancedSettings';
export { EmojiPackHandlers } from './emojiPackHandlers';
