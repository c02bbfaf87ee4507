// @vitest-environment jsdom
// The card's looks that other features switch on: the placeholders of
// dismissed and saved-for-later notes, the save-for-later corner, the
// deleted-account look and the discover tab's author block.
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { finalizeEvent, generateSecretKey, type NostrEvent } from 'nostr-tools';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withQueries } from '../rig/quietRelay';

const profiles = vi.hoisted(() => new Map<string, Record<string, string>>());

vi.mock('../../src/relay', async (importOriginal) =>
  (await import('../rig/quietRelay')).quietRelay(await importOriginal<typeof import('../../src/relay')>(), { author: (pk) => (pk && profiles.has(pk) ? { metadata: profiles.get(pk) } : undefined) }),
);

const { NoteCard, cardHeights, dismissedLabel, websiteLabel } = await import('../../src/cards');

const hex = (n: number | string) => String(n).padStart(64, '0');
const PK = hex('abc');
const ev = (i: number, tags: string[][] = [], kind = 1, content = `note ${i}`): NostrEvent => ({
  id: hex(i.toString(16)), pubkey: PK, created_at: 1_700_000_000 + i, kind, tags, content, sig: '',
});
const wrap = withQueries;

afterEach(() => {
  cleanup();
  cardHeights.clear();
  profiles.clear();
});

describe('dismissed and saved-for-later placeholders', () => {
  it.each([
    [true, true, 'undo all'],
    [true, false, 'undo'],
    [false, true, 'dismissed'],
    [false, false, 'dismissed'],
  ] as const)('undo possible %s, batch trigger %s → "%s"', (canUndo, batch, label) => {
    expect(dismissedLabel(canUndo, batch)).toBe(label);
  });

  it('a dismissed note keeps its remembered height; with undo it is a button, without it plain text', () => {
    const note = ev(1);
    cardHeights.set(note.id, 180);
    const undo = vi.fn();
    render(wrap(<NoteCard note={note} isSoftDismissed onUndoDismiss={undo} />));
    const button = screen.getByRole('button', { name: 'undo' });
    expect(button.style.height).toBe('180px');
    expect(screen.queryByText('note 1')).toBeNull();
    fireEvent.click(button);
    expect(undo).toHaveBeenCalledTimes(1);
    cleanup();
    // Unmeasured, and nothing to undo: at least 40 px and no control.
    render(wrap(<NoteCard note={ev(2)} isSoftDismissed />));
    expect(screen.queryByRole('button')).toBeNull();
    const box = document.querySelector('[data-placeholder="dismissed"]') as HTMLElement;
    expect(box.style.height).toBe('40px');
  });

  it.each([
    ['shown dismissed notes', { isSoftDismissed: true, showDismissed: true }],
    ['a force-expanded dismissed note', { isSoftDismissed: true, forceExpanded: true }],
    ['a force-expanded saved note', { isSavedCollapsed: true, forceExpanded: true }],
  ])('%s render as the full card', (_name, flags) => {
    render(wrap(<NoteCard note={ev(3)} {...flags} />));
    expect(screen.getByText('note 3')).toBeTruthy();
    expect(document.querySelector('[data-placeholder]')).toBeNull();
  });

  it('a note saved for later is a "saved for later" button that expands it', () => {
    const expand = vi.fn();
    const onThreadClick = vi.fn();
    render(wrap(<NoteCard note={ev(4)} isSavedCollapsed onExpandSaved={expand} onThreadClick={onThreadClick} />));
    const button = screen.getByRole('button', { name: 'Expand saved-for-later note' });
    expect(button.textContent).toBe('saved for later');
    expect(button.title).toBe('Click to expand');
    fireEvent.click(button);
    expect(expand).toHaveBeenCalledTimes(1);
    expect(onThreadClick).not.toHaveBeenCalled();
  });

  it('"Save for later" remembers the card height before the note collapses', () => {
    const note = ev(5);
    const h = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(222);
    const save = vi.fn(() => expect(cardHeights.get(note.id)).toBe(222));
    render(wrap(<NoteCard note={note} onSaveForLater={save} />));
    cardHeights.delete(note.id);
    fireEvent.click(screen.getByRole('button', { name: 'Save for later' }));
    expect(save).toHaveBeenCalledTimes(1);
    h.mockRestore();
  });
});

describe('deleted account', () => {
  it('is faded, named "Deleted account", shows no picture and says so', () => {
    profiles.set(PK, { name: 'Alice', picture: 'https://img.example/alice.png' });
    render(wrap(<NoteCard note={ev(6)} authorDeleted />));
    const card = document.querySelector('[data-note-card]') as HTMLElement;
    expect(card.className).toContain('opacity-70');
    expect(screen.getByText('Deleted account')).toBeTruthy();
    expect(screen.queryByText('Alice')).toBeNull();
    expect(card.querySelector('img')).toBeNull();
    expect(screen.getByText('⊘ This user deleted their account.')).toBeTruthy();
    expect(screen.getByText('note 6')).toBeTruthy();
  });
});

describe('discover author block', () => {
  const author = generateSecretKey();
  const target = finalizeEvent({ kind: 1, created_at: 1_700_000_000, tags: [], content: 'worth reading' }, author);
  const repost = (): NostrEvent => ({ ...ev(7, [], 6, JSON.stringify(target)), pubkey: hex('c0ffee') });

  it('a repost by a contact heads the card with the author large, the profile lines and "Follow"', () => {
    profiles.set(target.pubkey, { name: 'Writer', nip05: 'writer@example.org', about: 'I write things', website: 'https://writer.example/' });
    const follows: unknown[] = [];
    const onFollow = (e: Event) => follows.push((e as CustomEvent).detail);
    window.addEventListener('profile:follow', onFollow);
    render(wrap(<NoteCard note={repost()} discoverMode discoverViaContact />));
    const block = document.querySelector(`[data-discover-author="${target.pubkey}"]`) as HTMLElement;
    expect(block).toBeTruthy();
    expect(block.textContent).toContain('reposted');
    for (const text of ['Writer', 'writer@example.org', 'I write things', 'worth reading']) expect(block.textContent).toContain(text);
    expect(screen.getByRole('link', { name: 'writer.example' }).getAttribute('href')).toBe('https://writer.example/');
    expect(screen.getByText('More from this author')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Follow' }));
    expect(follows).toEqual([{ pubkey: target.pubkey }]);
    window.removeEventListener('profile:follow', onFollow);
  });

  it('no "Follow" when already followed; without a contact the usual repost header', () => {
    render(wrap(<NoteCard note={repost()} discoverMode discoverViaContact discoverAuthorFollowed />));
    expect(document.querySelector('[data-discover-author]')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Follow' })).toBeNull();
    cleanup();
    render(wrap(<NoteCard note={repost()} discoverMode />));
    expect(document.querySelector('[data-discover-author]')).toBeNull();
    expect(document.querySelector('[data-relation="repost"]')).toBeTruthy();
  });

  it.each([
    ['https://writer.example/', 'writer.example'],
    ['http://a.example/blog', 'a.example/blog'],
    ['javascript:alert(1)', null],
    ['writer.example', null],
    [undefined, null],
  ])('website %s is shown as %s', (site, shown) => {
    expect(websiteLabel(site)).toBe(shown);
  });
});
