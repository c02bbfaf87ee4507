// Opening the profile editor ("Customize Profile") from anywhere on the page: the
// page root listens for the window event and shows the editor.
/** Raised to open the profile editor ("Customize Profile"). */
export const EDIT_PROFILE_EVENT = 'sorvaline:edit-profile';

export function openProfileEditor(): void {
  window.dispatchEvent(new CustomEvent(EDIT_PROFILE_EVENT));
}
