// Profiles: the profile view and its provider, badges, the editor and the card.
export { ProfileViewProvider, ProfilePanel, useProfileModal, type ProfileViewContextValue } from './ProfileView';
export { AboutText } from './AboutText';
export { BadgesSection } from './BadgesSection';
export { useBadges, useBadgeActions, fetchBadges, rejectedAwardsKey } from './useBadges';
export { ProfileEditor, ProfileEditorDialog } from './ProfileEditor';
export { ProfileCard, statsLine, type ProfileCardProps, type ProfileCardStats } from './ProfileCard';
export { useProfileSocialLists, raiseProfileAction, type ProfileSocialLists, type BoardRef } from './social';
export * from './badges';
export * from './profileText';
export { saveProfile } from './profileSave';
export { openProfileEditor, EDIT_PROFILE_EVENT } from './editorEvent';
