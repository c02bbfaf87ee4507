// The links between writing, paying and the social lists, made once at the
// page root: zap polls count receipts through the same check the cards use,
// the profile view reads the real follows, mutes and boards, and the user's
// own profile data is read again whenever the login list changes (a profile
// save, an account switch); the profile editor opens on its window event.
import { useEffect, useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { LOGINS_CHANGED_EVENT } from '../auth/loginList';
import { readBoards } from '../boards/record';
import { pollZapCheck } from '../compose';
import { useNostr } from '../relay';
import { useFollows, useMutes } from '../social';
import { STORAGE_KEYS, useStoredValue } from '../storage';
import { EDIT_PROFILE_EVENT } from '../profile/editorEvent';
import { ProfileEditorDialog } from '../profile/ProfileEditor';
import { registerHostActions } from '../ui/hostActions';

export function WritingWiring() {
  const { pool, user } = useNostr();
  const client = useQueryClient();
  const me = user?.pubkey ?? null;
  const { contacts } = useFollows();
  const { mutedPubkeys } = useMutes();
  const [rawBoards] = useStoredValue<unknown>(STORAGE_KEYS.CUSTOM_FEEDS, []);
  const boards = useMemo(() => readBoards(rawBoards).map((b) => ({ id: b.id, title: b.title })), [rawBoards]);

  useEffect(() => registerHostActions({ pollZapCheck: pollZapCheck(pool) }), [pool]);

  useEffect(() => {
    const lists = { contacts: contacts ?? [], mutes: mutedPubkeys, boards };
    return registerHostActions({ profileSocialLists: () => lists });
  }, [contacts, mutedPubkeys, boards]);

  useEffect(() => {
    if (!me) return;
    const onChange = () => {
      void client.invalidateQueries({ queryKey: ['author', me] });
      void client.invalidateQueries({ queryKey: ['badges', me] });
    };
    window.addEventListener(LOGINS_CHANGED_EVENT, onChange);
    return () => window.removeEventListener(LOGINS_CHANGED_EVENT, onChange);
  }, [client, me]);

  const [editing, setEditing] = useState(false);
  useEffect(() => {
    const onEdit = () => setEditing(true);
    window.addEventListener(EDIT_PROFILE_EVENT, onEdit);
    return () => window.removeEventListener(EDIT_PROFILE_EVENT, onEdit);
  }, []);

  return me && editing ? <ProfileEditorDialog open onOpenChange={(open) => !open && setEditing(false)} /> : null;
}
