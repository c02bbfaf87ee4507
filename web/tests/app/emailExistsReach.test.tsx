// @vitest-environment jsdom
// Creating an account with e-mail and password on the login page of the
// mounted application, over credentials whose account already exists on the
// relays: the user is logged in to it, and the notice that says so is still
// on screen once the login page has given way to the boards.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { finalizeEvent, getPublicKey } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { deriveEmailKey } from '../../src/auth/emailKey';
import { readLogins } from '../../src/auth/loginList';
import { ACCOUNT_EXISTS } from '../../src/auth/newAccount';
import { everyRelayAt } from './mounted';

const EMAIL = 'eve@example.com';
const PASSWORD = 'a whole sentence the user will remember';
// Every relay the page asks is this one.
const relay = everyRelayAt('relay.damus.io');

describe('e-mail account creation over an existing account', () => {
  it('logs in to it and says so in a notice that outlives the login page', { timeout: 120_000 }, async () => {
    const key = await deriveEmailKey(EMAIL, PASSWORD);
    const existing = getPublicKey(key);
    relay().seed(finalizeEvent({ kind: 0, created_at: 1_700_000_000, tags: [], content: '{"name":"Eve"}' }, key));

    render(<App queryClient={createQueryClient()} />);
    fireEvent.change(await screen.findByPlaceholderText('What should we call you?'), { target: { value: 'Eve again' } });
    fireEvent.click(screen.getByRole('button', { name: 'Start' }));
    fireEvent.click(await screen.findByRole('button', { name: /^Email & password/ }));
    await screen.findByText('Create with email & password');
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: EMAIL } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: PASSWORD } });
    fireEvent.click(screen.getByRole('button', { name: 'Create account' }));

    await waitFor(() => expect(readLogins().map((l) => l.pubkey)).toEqual([existing]), { timeout: 30_000 });
    // The login page is gone; the notice is there.
    await screen.findByRole('button', { name: 'Settings' });
    expect(screen.queryByText('Create with email & password')).toBeNull();
    expect(await screen.findByText(ACCOUNT_EXISTS)).toBeTruthy();
    // Nothing was published over the existing account's profile.
    expect(relay().events().filter((e) => e.pubkey === existing).map((e) => e.content)).toEqual(['{"name":"Eve"}']);
  });
});
