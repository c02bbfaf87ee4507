// @vitest-environment jsdom
// The board editor's follows picker through the mounted app against a test
// relay: every followed key is listed, a person without a profile under the
// generated two-word name, and "Select all" takes them all.
import { finalizeEvent, generateSecretKey, getPublicKey } from 'nostr-tools';
import { within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
// Loaded once here (transformed for the whole file); the test then loads the modules afresh as a page would.
import '../../src/app/App';
import { describe, expect, it } from 'vitest';
import { relayForEveryHost } from '../relay/net';
import { pseudonym } from '../../src/notes/names';
import { openFollowsPicker, openPageAt, pageLoadSuite, seedStorage, signIn } from './page';

pageLoadSuite();

describe('follows picker', () => {
  it('lists a follow whose profile was not found under its generated name; "Select all" takes every follow', async () => {
    const me = generateSecretKey();
    const named = generateSecretKey();
    const unnamed = getPublicKey(generateSecretKey());
    const now = Math.floor(Date.now() / 1000);
    const relay = await relayForEveryHost();
    relay.seed(
      finalizeEvent({ kind: 3, created_at: now - 100, content: '', tags: [['p', getPublicKey(named)], ['p', unnamed]] }, me),
      finalizeEvent({ kind: 0, created_at: now - 100, content: JSON.stringify({ name: 'Named Person' }), tags: [] }, named),
    );
    signIn(getPublicKey(me));
    // Page storage is this account's own: storage of another account would
    // make the page move it aside and reload in the middle of the test.
    await seedStorage({}, getPublicKey(me));
    const { release } = await openPageAt('/');
    release();
    const picker = await openFollowsPicker();
    await within(picker).findByText('Named Person');
    expect(within(picker).getByText(pseudonym(unnamed))).toBeTruthy();
    await userEvent.click(within(picker).getByLabelText('Select all'));
    const boxes = within(picker).getAllByRole('checkbox');
    expect(boxes).toHaveLength(3);
    expect(boxes.every((b) => (b as HTMLInputElement).checked)).toBe(true);
  });
});
