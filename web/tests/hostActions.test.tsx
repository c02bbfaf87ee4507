// @vitest-environment jsdom
// The host-action registry: a registration's undo puts back only what it
// registered and only while that is still in place (an unmounting component
// must not remove what a newer one registered), and a render that reads a
// provider follows each new registration.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { hostActions, registerHostActions, useHostActions } from '../src/ui/hostActions';

const lists = (contacts: string[]) => ({ contacts, mutes: [], boards: [] });

afterEach(() => cleanup());

describe('registering and undoing', () => {
  it('the defaults behave as the page without the higher feature', async () => {
    expect(hostActions().flushBeforeClose).toBeNull();
    expect(hostActions().applyProxyTemplate).toBeNull();
    expect(hostActions().mediaServers).toBeNull();
    expect(hostActions().pollZapCheck).toBeNull();
    expect(hostActions().profileSocialLists()).toEqual(lists([]));
    expect(hostActions().hasUnsavedSettings()).toBe(false);
    expect(await hostActions().saveBackup()).toEqual({ status: 'nothing' });
    expect(() => hostActions().openProfile('a'.repeat(64))).not.toThrow();
  });

  it.each([
    ['undo alone: the default comes back', (undoFirst: () => void) => undoFirst(), null],
    [
      'a newer registration of the same entry survives the older undo',
      (undoFirst: () => void) => {
        const undoSecond = registerHostActions({ mediaServers: () => ['https://second.example/'] });
        undoFirst();
        return undoSecond;
      },
      ['https://second.example/'],
    ],
  ] as const)('%s', (_name, step, want) => {
    const undoFirst = registerHostActions({ mediaServers: () => ['https://first.example/'] });
    const undoLater = step(undoFirst);
    expect(hostActions().mediaServers?.() ?? null).toEqual(want);
    undoLater?.();
    expect(hostActions().mediaServers).toBeNull();
  });

  it('an undo leaves the entries it did not register', () => {
    const openThread = () => {};
    const undoThread = registerHostActions({ openThread });
    const undoLists = registerHostActions({ profileSocialLists: () => lists(['x']) });
    undoLists();
    expect(hostActions().openThread).toBe(openThread);
    expect(hostActions().profileSocialLists()).toEqual(lists([]));
    undoThread();
  });
});

it('a render reading a provider follows each registration and its undo', () => {
  function Follows() {
    return <p>{useHostActions().profileSocialLists().contacts.join(',') || 'none'}</p>;
  }
  render(<Follows />);
  expect(screen.getByText('none')).toBeTruthy();
  let undo = () => {};
  act(() => {
    undo = registerHostActions({ profileSocialLists: () => lists(['alice', 'bob']) });
  });
  expect(screen.getByText('alice,bob')).toBeTruthy();
  act(() => undo());
  expect(screen.getByText('none')).toBeTruthy();
});
