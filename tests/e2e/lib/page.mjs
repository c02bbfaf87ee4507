// The page inside the program, driven through WebKitWebDriver: find by
// XPath (waiting through reloads), click, type, run script, screenshots.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Records which parts of the next click reach the element (or something
// inside it). A click is the press and the release on the element: content
// that arrives between the two (a name, a section of a dialog) can move the
// element away from under the pointer, and the release then lands beside it
// with no click. A control that opens a popup on the press (a menu trigger,
// a tab) is reached by the press alone: the open popup takes the release.
// Watched from the window, the first to see each event: a handler on the
// way down may stop the click before the element itself would see it (the
// onboarding's first corner follow asks on the page instead).
const WATCH_CLICK = `const el = arguments[0];
  const seen = [];
  const note = (event) => { if (event.target instanceof Node && el.contains(event.target)) seen.push(event.type); };
  window.__e2eClickWatch?.stop();
  for (const type of ['pointerdown', 'click']) window.addEventListener(type, note, true);
  window.__e2eClickWatch = { el, seen, stop: () => {
    for (const type of ['pointerdown', 'click']) window.removeEventListener(type, note, true);
  } };`;
// What reached the element when it is still shown and the click did not;
// null when the click reached it (or took it away: a closed dialog, a new page).
const MISSED_CLICK = `const el = arguments[0];
  const watch = window.__e2eClickWatch;
  if (!watch || watch.el !== el) return null;
  watch.stop();
  window.__e2eClickWatch = undefined;
  const pressOpens = !!el.closest('[aria-haspopup], [role=tab], [role=combobox]');
  const reached = watch.seen.includes('click') || (pressOpens && watch.seen.includes('pointerdown'));
  return el.isConnected && !reached && el.getClientRects().length > 0 ? watch.seen.join(',') || 'nothing' : null;`;

export class Page {
  constructor(app) {
    this.app = app;
  }

  // A loaded machine can take a while to show a control: wait generously.
  async find(xpath, timeoutMs = 45000) {
    let id;
    await this.app.waitFor(
      async () => {
        try {
          const els = await this.app.wd('POST', `/session/${this.app.sessionId}/elements`, { using: 'xpath', value: xpath });
          id = els?.[0]?.[ELEMENT];
          return !!id;
        } catch {
          return false; // the page is reloading
        }
      },
      { timeoutMs, intervalMs: 100, what: xpath },
    );
    return id;
  }

  // Waits (at most 2 s) until no finite animation runs: a click is aimed at
  // where the element is, and a menu or dialog still zooming in moves it.
  async settle() {
    const end = Date.now() + 2000;
    while (Date.now() < end) {
      const moving = await this.js(
        "return document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations !== Infinity);",
      );
      if (moving !== true) return;
      await sleep(50);
    }
  }

  // Clicks the element; when the page re-rendered it meanwhile, finds it
  // again. The click is aimed at where the element stood when the driver
  // looked; content that arrives just then (a name, a row of a dialog) can
  // move it, and the click lands beside it. As a user who sees that would,
  // it clicks again until the element itself received the click.
  async click(xpath) {
    for (let attempt = 0; ; attempt++) {
      const id = await this.find(xpath);
      await this.settle();
      const el = { [ELEMENT]: id };
      const watched = await this.app.execute(WATCH_CLICK, el).then(() => true, () => false);
      try {
        await this.app.wd('POST', `/session/${this.app.sessionId}/element/${id}/click`, {});
      } catch (e) {
        if (attempt >= 5 || !/stale element/.test(String(e.message))) throw e;
        await sleep(200);
        continue;
      }
      if (!watched) return;
      const missed = await this.app.execute(MISSED_CLICK, el).catch(() => null);
      if (typeof missed !== 'string') return;
      if (attempt >= 5) throw new Error(`the clicks at ${xpath} landed beside it`);
      console.log(`[page] the click at ${xpath} landed beside it (it got: ${missed}); clicking again`);
    }
  }

  // Starts noting whether an element matching `xpath` shows, however briefly
  // (a notice that closes by itself after a few seconds); saw() then waits
  // for it. A loaded machine may not look again before such a notice closes.
  async watch(xpath) {
    await this.app.execute(
      `const xpath = arguments[0];
       const seen = (window.__e2eSeen ??= {});
       seen[xpath] = false;
       const look = () => {
         if (!document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue) return;
         seen[xpath] = true;
         observer.disconnect();
       };
       const observer = new MutationObserver(look);
       observer.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
       look();`,
      xpath,
    );
  }

  async saw(xpath, timeoutMs = 45000) {
    await this.app.waitFor(async () => (await this.js('return window.__e2eSeen?.[arguments[0]] === true;', xpath)) === true, {
      timeoutMs,
      what: xpath,
    });
  }

  async type(xpath, text) {
    const id = await this.find(xpath);
    await this.app.wd('POST', `/session/${this.app.sessionId}/element/${id}/value`, { text });
  }

  async js(script, ...args) {
    try {
      return await this.app.execute(script, ...args);
    } catch {
      return undefined; // between two documents
    }
  }

  async text(selector) {
    return (await this.js('return document.querySelector(arguments[0])?.textContent ?? null;', selector)) ?? null;
  }

  // Marks this document; newDocument() then waits for the reload that follows.
  mark() {
    return this.app.execute('window.__e2eOldDocument = true;');
  }

  async newDocument(what = 'the reloaded page') {
    await this.app.waitFor(
      async () => (await this.js("return document.readyState === 'complete' && !window.__e2eOldDocument;")) === true,
      { timeoutMs: 40000, what },
    );
  }

  // Reloads the page and waits for the new document.
  async reload() {
    await this.app.execute('window.__e2eOldDocument = true; location.reload();');
    await this.newDocument();
  }

  async shot(name) {
    await this.app.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
    await sleep(600); // let the X server receive the painted frame
    const file = await this.app.screenshot(name);
    assert.ok(existsSync(file));
    return file;
  }
}

/**
 * Adds to a failure what the page showed: the window as `shot` in the
 * artefacts, and the page's text in the message (`app` may not have started).
 */
export async function notePageOnFailure(app, shot, error) {
  await app?.screenshot(shot).catch(() => {});
  const text = await app?.execute('return document.body.innerText').catch(() => '');
  error.message += `\n--- page text ---\n${String(text).slice(0, 2000)}`;
}

/**
 * Puts `entries` (key → stored text) into the page's own storage (IndexedDB
 * "sorvaline", store "kv"), as an earlier session of the same user left
 * them. Answers "written", or "no store yet" when the page has not opened its
 * storage (its first load then copies localStorage instead), or the error.
 */
export function putPageStorage(app, entries) {
  return app.executeAsync(
    `const [entries, done] = arguments;
     const open = indexedDB.open('sorvaline');
     // No store yet: the first load has not opened it.
     open.onupgradeneeded = () => open.transaction.abort();
     open.onerror = () => done('no store yet');
     open.onsuccess = () => {
       const db = open.result;
       if (!db.objectStoreNames.contains('kv')) { db.close(); done('no store yet'); return; }
       const tx = db.transaction('kv', 'readwrite');
       for (const [k, v] of Object.entries(entries)) tx.objectStore('kv').put(v, k);
       tx.oncomplete = () => { db.close(); done('written'); };
       tx.onerror = () => { db.close(); done(String(tx.error)); };
     };`,
    entries,
  );
}
