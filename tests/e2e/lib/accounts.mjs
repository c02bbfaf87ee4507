// Account steps in the real program as a user takes them: creating an
// account through "This computer's keyring" and waiting until an account is
// the current one.
import assert from 'node:assert/strict';

export const button = (text) => `//button[contains(normalize-space(), ${JSON.stringify(text)})]`;
export const menuItem = (text) => `//*[@role='menuitem'][contains(normalize-space(), ${JSON.stringify(text)})]`;

/** The public keys of the page's logins, the current one first (null while unreadable). */
export const logins = (page) =>
  page.js("try { return JSON.parse(localStorage.getItem('sorvaline:login') || '[]').map((l) => l.pubkey); } catch { return null; }");

/** Waits until `pubkey` is the current login of a loaded page with its account menu. */
export async function waitCurrent(page, pubkey, what) {
  await page.app.waitFor(async () => (await logins(page))?.[0] === pubkey && !!(await page.js(
    "return document.readyState === 'complete' && !!document.querySelector('[aria-label=\"Account menu\"]');",
  )), { timeoutMs: 30000, what });
}

/**
 * Creates an account named `name` through "This computer's keyring", on the
 * login screen or (`inDialog`) in the "Add Account" dialog; answers its nsec.
 */
export async function createAccount(page, name, { inDialog }) {
  const scope = inDialog ? "//*[@role='dialog']" : '';
  await page.type(`${scope}//input[@placeholder='What should we call you?']`, name);
  await page.click(`${scope}${button('Start')}`);
  await page.click(`${scope}${button("This computer's keyring")}`);
  await page.find(`${scope}//input[@aria-label='New key']`);
  const nsec = await page.js("return document.querySelector('[aria-label=\"New key\"]').value;");
  assert.match(nsec, /^nsec1/);
  await page.click(`${scope}${button("I've saved it")}`);
  if (!inDialog) {
    await page.find("//h2[normalize-space()=\"You're in!\"]", 30000);
    await page.click(button('Go to sorvalines'));
  }
  return nsec;
}
