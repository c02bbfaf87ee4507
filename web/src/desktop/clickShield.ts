// Swallows the click that closes a context menu, so it does not also act on
// what lies under the pointer (the lightbox of an image, say).

let deadline = 0;

export function suppressClicksFor(ms = 500): void {
  deadline = Math.max(deadline, Date.now() + ms);
}

export function clicksSuppressed(): boolean {
  return Date.now() < deadline;
}

if (typeof document !== 'undefined' && typeof document.addEventListener === 'function') {
  document.addEventListener(
    'click',
    (event) => {
      if (!clicksSuppressed()) return;
      event.preventDefault();
      event.stopPropagation();
    },
    true,
  );
}
