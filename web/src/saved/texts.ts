// The Saved tab's texts that depend on counts and names.

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function savedHeaderCount(saved: number, missing: number): string {
  return `${plural(saved, 'saved note')}${missing > 0 ? ` · ${missing} not found on relays` : ''}`;
}

export function missingNotesLead(missing: number, saved: number): string {
  return `${missing} of your ${saved} saved notes`;
}
export const MISSING_NOTES_REST =
  ' could not be loaded from your relays right now. They are still saved — a relay that was slow or unreachable is the usual cause. Try again before removing anything.';
export const removeMissingConfirm = (m: number) => `Yes — permanently remove ${m} from all devices`;
export const removedMissingTitle = (m: number) => `Removed ${m} unavailable notes`;
export const REMOVED_MISSING_DESCRIPTION = 'They are removed on your other devices too.';

export const PRIVACY_TITLE = 'Saved-note privacy';
export const PRIVACY_INTRO =
  'Choose what is public. Category names and descriptions are always public; only the notes inside can be private.';
export const PRIVACY_PERMANENT =
  'Public is effectively permanent: Sorvalines can’t un-publish it later, and relays, indexers, caches, and other clients may keep a copy.';

export function categoryCountText(n: number): string {
  return n === 0 ? `${plural(n, 'note')} · empty` : plural(n, 'note');
}

export interface PrivacyConfirm {
  title: string;
  lines: string[];
  action: string;
}

/** The confirmation of a privacy change of the saved list (no title) or of a category. */
export function privacyConfirm(makePublic: boolean, categoryTitle?: string): PrivacyConfirm {
  const forCategory = categoryTitle !== undefined;
  const title = `${makePublic ? 'Make public?' : 'Make private?'}${forCategory ? ` — “${categoryTitle}”` : ''}`;
  if (makePublic) {
    return {
      title,
      lines: [
        forCategory
          ? 'The notes in this category will be published as public IDs.'
          : 'The note IDs in your saved list will be published as public IDs.',
        'Sorvalines can’t un-publish them later.' +
          ' Relays, indexers, caches, and other clients may keep a copy even after you switch back to private.',
        forCategory
          ? 'The category name and description are already public and stay public.'
          : 'The list itself (author, kind, time) is already public; only its contents were private.',
      ],
      action: 'Publish publicly',
    };
  }
  return {
    title,
    lines: [
      'This publishes a private version going forward — it does not retract the public one.',
      'Sorvalines has no way to remove the already-public copy from relays, indexers, caches, or other clients.',
      ...(forCategory ? ['The category name and description remain public.'] : []),
    ],
    action: 'Switch to private',
  };
}

export const deleteCategoryTitle = (title: string) => `Delete “${title}”?`;
export const DELETE_CATEGORY_DESCRIPTION =
  'This publishes a NIP-09 deletion request and removes the category from this app. The saved notes themselves are not deleted. Relays may keep a copy.';

export const emptyCategoryTitle = (title: string) => `No notes in “${title}” yet`;
export const notFoundDescription = (n: number) => `None of your ${n} saved notes could be found on your current relays.`;

export const SAVED_CLEANUP_TITLE = 'Saved notes cleaned up';
export const savedCleanupDescription = (n: number) =>
  `A sync from another device removed ${n} Saved for Later notes. Looks like you just cleaned them up — if not, something may be wrong; checkpoints in the backup menu can restore an earlier state.`;

export const pinToBoardTitle = (repin: boolean) => (repin ? 'Re-pin to my sorvaline' : 'Pin to my sorvaline');
export const pinToBoardAction = (repin: boolean, comment: boolean) =>
  comment ? (repin ? 'Write comment & re-pin' : 'Write comment & pin') : repin ? 'Re-pin to board' : 'Pin to board';
export const pinnedToBoardText = (repin: boolean) => (repin ? 'Re-pinned to your sorvaline' : 'Pinned to your sorvaline');
