// A board of followed people in the real program: its notes come from relays
// of our own (answering for the built-in relay names under netns.sh) through
// the program's relay reads, fill several columns, and page back in time.
// Replies show their parents, and Me its pinned note first. Screenshots of
// the populated board go to the artefacts folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep, startApp } from './lib/app.mjs';
import { Page, putPageStorage } from './lib/page.mjs';
import { nostr, startRelays, testCa } from './lib/relays443.mjs';

const DATA = '.local/share/app.sorvalines.desktop';
const PEOPLE = 12;
const HOUR = 3600;

let dir;
let tls;
let bundle;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-board-e2e-'));
  tls = testCa(dir);
  bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));
});
after(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const WORDS = ['morning', 'relay', 'garden', 'coffee', 'river', 'bicycle', 'lantern', 'harbour', 'orchard', 'thunder'];
function sentence(i) {
  const n = 6 + (i % 9);
  return Array.from({ length: n }, (_, k) => WORDS[(i * 3 + k * 7) % WORDS.length]).join(' ');
}

// The program in a mount namespace where the page's own TLS trusts the test CA.
// The web view resolves names only for address families the host has a
// non-loopback address of (AI_ADDRCONFIG): loopback gets one more, or the
// page's own sockets (its pin and bookmark list reads) reach no relay.
const wrap = () => [
  'unshare', '-m', 'sh', '-c',
  `(ip addr add 10.87.0.1/32 dev lo 2>/dev/null || true) && mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`,
];

const visibleCount = async (app) => {
  const bar = await app.execute("return document.querySelector('[data-status-bar]')?.textContent ?? ''");
  return Number(/Visible (\d+)/.exec(bar)?.[1] ?? 0);
};

/** `n` followed people: their keys and public keys. */
function newPeople(n) {
  const keys = Array.from({ length: n }, () => nostr.generateSecretKey());
  return { keys, people: keys.map((k) => nostr.getPublicKey(k)) };
}

/** Board "1" as the board editor stores it: of followed people, in three columns unless `fields` say otherwise. */
const board = (title, fields) => ({
  id: '1',
  title,
  sourceScope: 'some-follows',
  pubkeys: [],
  relays: [],
  rssUrls: [],
  hashtags: [],
  filterSettings: { columnCount: 3 },
  ...fields,
});

/** How the program starts here: trusting the test CA, in its own mount namespace, with file logging if asked. */
const appOptions = ({ fileLogging = false, home } = {}) => ({
  ...(home ? { home } : {}),
  env: { SSL_CERT_FILE: tls.caFile },
  ...(fileLogging ? { files: { [`${DATA}/settings.json`]: '{"fileLogging":true}' } } : {}),
  wrap: wrap(),
});

/**
 * The page as a returning user finds it after a reload: `viewer` signed in
 * with an extension, `boards` stored, `tab` open; with `onboardingSkipped`,
 * onboarding was skipped long ago as well.
 *
 * Page storage copies localStorage only once, at the first load that opens
 * it; when the first page got there before this script, the values go
 * straight into its store as well, or the reload would not see them.
 */
async function openAsReturningUser(app, viewer, boards, { tab = 'feed:1', onboardingSkipped = false } = {}) {
  const stored = {
    'sorvaline:active-user-pubkey': viewer,
    'nostr-custom-feeds': JSON.stringify(boards),
    ...(onboardingSkipped ? { 'sorvaline:onboarding-skipped': 'true' } : {}),
  };
  const login = JSON.stringify([{ id: `extension:${viewer}`, type: 'extension', pubkey: viewer, createdAt: '', data: null }]);
  await app.execute(
    `const [login, stored, tab] = arguments;
     localStorage.setItem('sorvaline:login', login);
     for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
     sessionStorage.setItem('sorvaline:active-tab', tab);`,
    login,
    stored,
    tab,
  );
  const written = await putPageStorage(app, stored);
  assert.ok(['written', 'no store yet'].includes(written), `page storage: ${written}`);
  await app.execute('location.reload();');
}

const cardCount = (app) => app.execute("return document.querySelectorAll('[data-column] [data-note-id]').length").catch(() => 0);

/** Waits until the board's columns hold at least `min` notes. */
const waitForCards = (app, relays, min = 9) =>
  app.waitFor(async () => (await cardCount(app)) >= min, { timeoutMs: 40_000, what: `notes in the columns; relays saw ${relays.seen.reqs.length} REQs` });

/**
 * Runs `body` against the relays; `app()` is the program it started, if any.
 * On a failure the window goes to the artefacts as `failureShot`; the program
 * and the relays close in any case.
 */
async function withProgram(relays, app, failureShot, body) {
  try {
    await body();
  } catch (e) {
    await app()?.screenshot(failureShot).catch(() => {});
    throw e;
  } finally {
    await app()?.close();
    await relays.close();
  }
}

test('a board of followed people loads through the program, fills its columns and pages back', async () => {
  const { keys, people } = newPeople(PEOPLE);
  const now = Math.floor(Date.now() / 1000);
  // Two days inside the board's window (3 days for a dozen people), then two days before it.
  const notes = Array.from({ length: 160 }, (_, i) =>
    nostr.finalizeEvent({ kind: 1, created_at: now - 120 - i * 1_800, tags: [], content: `${sentence(i)} — note ${i + 1}` }, keys[i % PEOPLE]),
  );
  const oldest = notes[notes.length - 1].created_at;
  const relays = await startRelays(tls, () => notes);
  let app;
  await withProgram(relays, () => app, 'board-desktop-failure', async () => {
    app = await startApp(appOptions({ fileLogging: true }));
    await openAsReturningUser(app, 'c'.repeat(64), [board('Friends', { pubkeys: people })]);
    await waitForCards(app, relays);
    const columns = await app.execute("return document.querySelectorAll('[data-column]').length");
    assert.equal(columns, 3);
    // The counts replace the loading line once the first page has settled.
    await app.waitFor(async () => (await visibleCount(app)) > 0, { timeoutMs: 30_000, what: 'the status bar counts' });
    const first = await visibleCount(app);
    assert.ok(first > 0 && first < notes.length, `visible ${first}`);
    // The window shows what the page painted: give it a moment after the first notes.
    await sleep(1_000);
    await app.screenshot('board-desktop-columns');

    // The board's reads asked for its people and went through the program's sockets (no User-Agent).
    const boardReqs = relays.seen.reqs.filter((r) => r.filters.some((f) => f.authors?.includes(people[0]) && f.kinds?.includes(1)));
    assert.ok(boardReqs.length > 0, 'the board asked the relays for its people');
    assert.deepEqual(boardReqs.filter((r) => r.userAgent !== null).map((r) => r.host), []);

    // Paging back: the status bar's +100 reads older notes (below what the window held).
    const before = relays.seen.reqs.length;
    await app.execute("[...document.querySelectorAll('[data-status-bar] button')].find((b) => b.textContent.trim() === '+100').click();");
    await app.waitFor(async () => (await visibleCount(app)) > first, { timeoutMs: 30_000, what: 'older notes on the board' });
    const paged = relays.seen.reqs.slice(before).filter((r) => r.filters.some((f) => f.authors?.includes(people[0]) && typeof f.until === 'number'));
    assert.ok(paged.length > 0, 'an older page was asked for');
    assert.deepEqual(paged.filter((r) => r.userAgent !== null).map((r) => r.host), []);
    await app.waitFor(
      async () => /unread loaded|reached the beginning/.test(await app.execute("return document.querySelector('[data-feed-message]')?.textContent ?? ''")),
      { timeoutMs: 20_000, what: 'the paging message' },
    );
    const ids = await app.execute("return [...document.querySelectorAll('[data-note-id]')].map((e) => e.getAttribute('data-note-id'))");
    assert.equal(new Set(ids).size, ids.length, 'each note once');
    const last = await visibleCount(app);
    assert.ok(last > first, `visible ${first} → ${last}`);
    assert.ok(notes.slice(0, last).every((n) => n.created_at >= oldest));
    await sleep(500);
    await app.screenshot('board-desktop-paged');
  });
});

test('replies on a board show their parents', async () => {
  const [viewerKey, alice, bob] = [nostr.generateSecretKey(), nostr.generateSecretKey(), nostr.generateSecretKey()];
  const [viewer, alicePk, bobPk] = [viewerKey, alice, bob].map((k) => nostr.getPublicKey(k));
  const now = Math.floor(Date.now() / 1000);
  const sign = (key, created_at, content, tags = [], kind = 1) => nostr.finalizeEvent({ kind, created_at, tags, content }, key);
  // Alice's notes of four days ago (outside the board's window); Bob replies to them now.
  const parents = Array.from({ length: 3 }, (_, i) => sign(alice, now - 4 * 86_400 - i * 60, `${sentence(i + 20)} — the question ${i + 1}`));
  const replies = parents.map((p, i) => sign(bob, now - 60 - i * 30, `${sentence(i + 40)} — answer ${i + 1}`, [['e', p.id, '', 'reply'], ['p', alicePk]]));
  const events = [...replies, ...parents].sort((a, b) => b.created_at - a.created_at);
  const relays = await startRelays(tls, () => events);
  let app;
  await withProgram(relays, () => app, 'board-desktop-parents-failure', async () => {
    app = await startApp(appOptions({ fileLogging: true }));
    await openAsReturningUser(app, viewer, [board('Bob', { pubkeys: [bobPk] })]);
    const parentBoxes = () => app.execute("return document.querySelectorAll('[data-note-card] [data-parent-box]').length").catch(() => 0);
    await app.waitFor(async () => (await parentBoxes()) === replies.length, {
      timeoutMs: 40_000,
      what: `a parent box on each reply; relays saw ${relays.seen.reqs.length} REQs`,
    });
    const boxText = await app.execute("return [...document.querySelectorAll('[data-parent-box]')].map((e) => e.textContent).join('\\n')");
    for (let i = 0; i < parents.length; i++) assert.match(boxText, new RegExp(`the question ${i + 1}`));
    assert.equal(await app.execute("return document.querySelectorAll('[data-missing-parent]').length"), 0);
    await sleep(1_000);
    await app.screenshot('board-desktop-replies-with-parents');
  });
});

test('Me lists the pinned note first', async () => {
  const viewerKey = nostr.generateSecretKey();
  const viewer = nostr.getPublicKey(viewerKey);
  const now = Math.floor(Date.now() / 1000);
  const sign = (created_at, content, tags = [], kind = 1) => nostr.finalizeEvent({ kind, created_at, tags, content }, viewerKey);
  // The viewer's notes: one pinned from two days ago (outside Me's window), two recent.
  const pinned = sign(now - 2 * 86_400, 'Pinned: what this account posts about, and where to find the older threads.');
  const own = [sign(now - 300, `${sentence(3)} — my recent note`), sign(now - 900, `${sentence(5)} — an earlier note of mine`)];
  const pinList = sign(now - 3_600, '', [['e', pinned.id]], 10001);
  const events = [...own, pinned, pinList].sort((a, b) => b.created_at - a.created_at);
  const relays = await startRelays(tls, () => events);
  let app;
  await withProgram(relays, () => app, 'me-desktop-pinned-failure', async () => {
    app = await startApp(appOptions({ fileLogging: true }));
    // A returning user (a board of their own): no onboarding sends them to Discover.
    await openAsReturningUser(app, viewer, [board('Friends', { pubkeys: [viewer], filterSettings: undefined })], { tab: 'me' });
    const order = () => app.execute("return [...document.querySelectorAll('[data-note-card]')].map((e) => e.getAttribute('data-note-card'))").catch(() => []);
    await app.waitFor(async () => (await order()).length >= 3, {
      timeoutMs: 40_000,
      what: `the pinned note and the own notes on Me; relays saw ${relays.seen.reqs.length} REQs`,
    });
    assert.deepEqual((await order()).slice(0, 3), [pinned.id, own[0].id, own[1].id]);
    await sleep(1_000);
    await app.screenshot('me-desktop-pinned-first');
  });
});

test('a relay that answers 40 notes at most: paging to the beginning shows all 300, thirty to a second', async () => {
  const keys = Array.from({ length: 6 }, () => nostr.generateSecretKey());
  const now = Math.floor(Date.now() / 1000);
  // Ten seconds of thirty notes each, two minutes apart: most lie before the board's first window.
  const notes = [];
  for (let g = 0; g < 10; g++) {
    for (let i = 0; i < 30; i++) {
      const n = g * 30 + i;
      notes.push(nostr.finalizeEvent({ kind: 1, created_at: now - 60 - g * 120, tags: [], content: `${sentence(n)} — note ${n + 1}` }, keys[n % keys.length]));
    }
  }
  // Newest first, ties by id, as relays order them.
  notes.sort((a, b) => b.created_at - a.created_at || (a.id < b.id ? -1 : 1));
  const relays = await startRelays(tls, () => notes, { maxPerRequest: 40 });
  let app;
  await withProgram(relays, () => app, 'board-desktop-300-failure', async () => {
    app = await startApp(appOptions({ fileLogging: true }));
    await openAsReturningUser(app, 'd'.repeat(64), [board('Busy relay', { sourceScope: 'relays', relays: ['wss://nos.lol'] })]);
    await app.waitFor(async () => (await visibleCount(app)) > 0, { timeoutMs: 40_000, what: 'the first window of the board' });
    const message = () => app.execute("return document.querySelector('[data-feed-message]')?.textContent ?? ''");
    const settled = () => app.execute("return !!document.querySelector('[data-counts]')");
    const more = () => app.execute("[...document.querySelectorAll('[data-status-bar] button')].find((b) => b.textContent.trim() === '+100').click();");
    // "+100" until paging says it reached the beginning; each click loads at most a hundred more.
    let shown = await visibleCount(app);
    for (let click = 0; click < 12 && !/reached the beginning/.test(await message()); click++) {
      const before = shown;
      await more();
      await app.waitFor(async () => (await settled()) && ((await visibleCount(app)) > before || /reached the beginning/.test(await message())), {
        timeoutMs: 30_000,
        what: `the answer to +100 number ${click + 1}`,
      });
      shown = await visibleCount(app);
      assert.ok(shown <= before + 100, `+100 showed ${shown - before} more`);
    }
    assert.match(await message(), /reached the beginning/);
    await app.waitFor(async () => (await visibleCount(app)) === notes.length, { timeoutMs: 10_000, what: 'all 300 notes visible' });
    const bar = await app.execute("return document.querySelector('[data-status-bar]')?.textContent ?? ''");
    assert.equal(/Cached (\d+)/.exec(bar)?.[1], String(notes.length));
    // The reads went through the program's sockets, and no answer held more than 40.
    const boardReqs = relays.seen.reqs.filter((r) => r.filters.some((f) => f.kinds?.includes(1) && !f.authors && !f.ids));
    assert.ok(boardReqs.length > 0);
    assert.deepEqual(boardReqs.filter((r) => r.userAgent !== null).map((r) => r.host), []);
    await sleep(500);
    await app.screenshot('board-desktop-300-at-40');
  });
});

// The reading position follows the note under the reader for this long after
// the load ends (the page's own hold), plus a frame or two to draw.
const READER_HOLD_MS = 1_200 + 200;
const tabButton = (key) => `//button[@data-tab=${JSON.stringify(key)}]`;

const CLOSE_GIVES_UP_MS = 15_500;
const boardOpen = (app) => app.execute("return document.querySelector('[data-tab=\"feed:1\"]')?.classList.contains('bg-accent') ?? false").catch(() => false);
test('load newer keeps the note under the reader within 2 px, and scrolling back up moves nothing else', async () => {
  const { keys, people } = newPeople(PEOPLE);
  const now = Math.floor(Date.now() / 1000);
  const events = Array.from({ length: 150 }, (_, i) =>
    nostr.finalizeEvent({ kind: 1, created_at: now - 300 - i * 600, tags: [], content: `${sentence(i)} ${sentence(i + 3)} — note ${i + 1}` }, keys[i % PEOPLE]),
  );
  const relays = await startRelays(tls, () => events);
  let app;
  await withProgram(relays, () => app, 'board-desktop-newer-failure', async () => {
    app = await startApp(appOptions());
    const page = new Page(app);
    // A returning user who skipped onboarding long ago, with the board open.
    await openAsReturningUser(app, 'd'.repeat(64), [board('Wide', { pubkeys: people })], { onboardingSkipped: true });
    await waitForCards(app, relays);
    await app.waitFor(async () => (await visibleCount(app)) > 0, { timeoutMs: 30_000, what: 'the status bar counts' });
    // Down to the bottom until the rows have grown well past the window, then back up.
    await app.waitFor(
      async () => {
        await app.execute('window.scrollTo(0, document.body.scrollHeight)');
        return (await cardCount(app)) >= 60;
      },
      { timeoutMs: 30_000, intervalMs: 300, what: 'rows growing to 60 cards' },
    );
    await app.execute('window.scrollTo(0, 0)');

    // The reader is down the board; twelve newer notes arrive above.
    await app.execute('window.scrollTo(0, 700)');
    await sleep(300);
    const probe = () =>
      app.execute(`const top = [...document.querySelectorAll('[data-note-id]')].find((c) => c.getBoundingClientRect().top > 0);
        return top ? { id: top.getAttribute('data-note-id'), top: top.getBoundingClientRect().top } : null;`);
    const before = await probe();
    assert.ok(before, 'a note under the reader');
    const t = Math.floor(Date.now() / 1000);
    for (let i = 0; i < 12; i++) events.unshift(nostr.finalizeEvent({ kind: 1, created_at: t - i, tags: [], content: `${sentence(i + 60)} — newer ${i + 1}` }, keys[i % PEOPLE]));
    await page.click("//button[normalize-space()='Load all newer notes']");
    await app.waitFor(async () => /new notes? loaded/.test(await app.execute("return document.querySelector('[data-feed-message]')?.textContent ?? ''")), {
      timeoutMs: 30_000,
      what: 'the newer notes',
    });
    assert.match(await app.execute("return document.querySelector('[data-feed-message]').textContent"), /^12 new notes loaded/);
    await sleep(READER_HOLD_MS);
    const after = await app.execute('return document.querySelector(`[data-note-id="${arguments[0]}"]`)?.getBoundingClientRect().top ?? null', before.id);
    assert.ok(after !== null && Math.abs(after - before.top) <= 2, `moved from ${before.top} to ${after}`);

    // Scrolling back up over the cards above moves the note by the scroll alone.
    const anchor = await probe();
    await app.execute('window.scrollBy(0, -300)');
    await sleep(300);
    const up = await app.execute('return document.querySelector(`[data-note-id="${arguments[0]}"]`)?.getBoundingClientRect().top ?? null', anchor.id);
    assert.ok(Math.abs(up - (anchor.top + 300)) <= 2, `scrolled 300 px, the note moved from ${anchor.top} to ${up}`);
    await page.shot('board-desktop-after-newer');
  });
});

test('the chosen board reopens after a restart with its stored notes before any relay answers', async () => {
  const { keys, people } = newPeople(PEOPLE);
  const now = Math.floor(Date.now() / 1000);
  const events = Array.from({ length: 40 }, (_, i) =>
    nostr.finalizeEvent({ kind: 1, created_at: now - 120 - i * 900, tags: [], content: `${sentence(i)} — stored ${i + 1}` }, keys[i % PEOPLE]),
  );
  const relays = await startRelays(tls, () => events);
  const home = mkdtempSync(join(tmpdir(), 'sorv-board-home-'));
  const options = appOptions({ home });
  let app;
  try {
    await withProgram(relays, () => app, 'board-desktop-restart-failure', async () => {
      app = await startApp(options);
      const page = new Page(app);
      await openAsReturningUser(app, 'e'.repeat(64), [board('Kept', { pubkeys: people })], { onboardingSkipped: true });
      await waitForCards(app, relays);
      // The user goes elsewhere and back: the board is the tab they chose.
      await page.click(tabButton('discover'));
      await page.click(tabButton('feed:1'));
      await app.waitFor(async () => (await boardOpen(app)) && (await cardCount(app)) >= 9, { timeoutMs: 40_000, what: 'the board again' });
      // The window is closed as a window manager asks: the page stores what it
      // holds, and the window goes at the latest when the close protocol gives up.
      await app.requestClose();
      await app.waitFor(async () => !(await app.windowExists()), { timeoutMs: CLOSE_GIVES_UP_MS + 5_000, what: 'the window to go' });
      await app.close();
      app = null;

      // No relay answers from now on.
      relays.setDelay(Infinity);
      app = await startApp(options);
      await app.waitFor(async () => (await cardCount(app)) >= 9, { timeoutMs: 40_000, what: 'the stored notes after the restart' });
      assert.equal(await boardOpen(app), true, 'the board is the open tab');
      const again = await app.execute("return [...document.querySelectorAll('[data-column] [data-note-id]')].map((e) => e.getAttribute('data-note-id'))");
      const ids = new Set(events.map((e) => e.id));
      assert.ok(again.every((id) => ids.has(id)), 'the notes shown are the stored ones');
      await new Page(app).shot('board-desktop-restart-stored');
    });
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
