// What the board does once page storage is ready: adopt the tab stored by an
// earlier session, and turn the legacy friends list into boards.
import { useEffect, useRef } from 'react';
import type { RefObject } from 'react';
import { STORAGE_KEYS, idbGetSync, idbSetSync } from '../storage';
import { readBoards } from './record';
import type { Board } from './record';
import { adoptStoredTab, boardTabKey, migrateFriends } from './tabs';

interface StoredTabAdoption {
  storageReady: boolean;
  /** The stored "sorvaline:active-tab" (it follows other windows' writes). */
  storedTab: string;
  /** Whether the user has chosen a tab (or a link opened one) in this page. */
  chosen: RefObject<boolean>;
  /** Whether the session store held a tab or the new-user mark at start. */
  hadSessionValue: boolean;
  tab: string;
  open: (key: string) => void;
}

/** Opens the stored tab once storage is ready, unless the session or the user already decided. */
export function useStoredTabAdoption({ storageReady, storedTab, chosen, hadSessionValue, tab, open }: StoredTabAdoption): void {
  useEffect(() => {
    if (!storageReady || storedTab === tab) return;
    if (adoptStoredTab(storedTab, chosen.current, hadSessionValue)) open(storedTab);
    // Only storage becoming ready and a stored value arriving decide it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storageReady, storedTab]);
}

function readFriends(): unknown {
  let text: string | null = null;
  try {
    text = localStorage.getItem(STORAGE_KEYS.FRIENDS);
  } catch {
    // the page's local storage may be unavailable
  }
  text ??= idbGetSync(STORAGE_KEYS.FRIENDS);
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

/**
 * Once per start: each key of the legacy friends list that is not already the
 * single person of a board becomes a board; the list is emptied, and a tab of
 * one of those people opens as its new board.
 */
export function useFriendsMigration(storageReady: boolean, setBoards: (update: (current: unknown) => unknown) => void, tab: string, open: (key: string) => void): void {
  const done = useRef(false);
  useEffect(() => {
    if (!storageReady || done.current) return;
    done.current = true;
    const friends = readFriends();
    if (!Array.isArray(friends) || friends.length === 0) return;
    let added: Board[] = [];
    setBoards((current) => {
      const m = migrateFriends(readBoards(current), friends);
      added = m.added;
      return m.added.length ? m.boards : current;
    });
    try {
      localStorage.removeItem(STORAGE_KEYS.FRIENDS);
    } catch {
      // nothing to remove
    }
    idbSetSync(STORAGE_KEYS.FRIENDS, '[]');
    const person = tab.toLowerCase();
    const opened = added.find((b) => b.pubkeys[0] === person);
    if (opened) open(boardTabKey(opened.id));
    // Runs once, when storage is ready.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [storageReady]);
}
