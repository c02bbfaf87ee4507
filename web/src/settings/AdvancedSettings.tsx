// The content of the "Advanced" settings dialog: the main menu and every
// screen reached from it. Loaded on first use.
import { useState } from 'react';
import { Activity, AlertTriangle, Database, LayoutList, Shield, UserCog } from 'lucide-react';
import { isFileLogging, isVessa, setFileLogging } from '../bridge';
import { toast } from '../ui/notices';
import { OPEN_BACKUP_EVENT, useBackupActive } from '../backup';
import { AccountMenu, ApprovalsScreen, KeysScreen } from './advanced/AccountScreens';
import { BlossomScreen, ConnectionEntries, ConnectionsScreen, RelaysScreen } from './advanced/ConnectionScreens';
import { DangerZone } from './advanced/DangerZone';
import { DataScreen, FeedDisplayScreen, ProfileCacheScreen, ScheduledScreen } from './advanced/DataScreens';
import { NetworkScreen } from './advanced/NetworkScreen';
import { Group, MenuEntry } from './advanced/parts';
import { AnonymousScreen, MutedScreen, PrivacyMenu } from './advanced/PrivacyScreens';

export type AdvancedSection =
  | 'main'
  | 'connections'
  | 'relays'
  | 'blossom'
  | 'privacy'
  | 'network'
  | 'anonymous'
  | 'muted'
  | 'feed'
  | 'data'
  | 'scheduled'
  | 'profile-cache'
  | 'account'
  | 'approvals'
  | 'keys'
  | 'danger';

export interface AdvancedSettingsProps {
  dismissedCount?: number;
  onClearDismissed?: () => void;
  onRestoreOwnDismissed?: () => void;
  onOpenProfileCache?: () => void;
  publishClientTag?: boolean;
  onToggleClientTag?: () => void;
  onDeleteAccount?: () => void;
  onClearFetchedNotes?: () => void;
  initialSection?: AdvancedSection;
  isOnboarding?: boolean;
  onResetOnboarding?: () => void;
  collapseReactions?: boolean;
  onToggleCollapseReactions?: () => void;
  renderMarkdown?: boolean;
  onToggleRenderMarkdown?: () => void;
  showAllEmbeds?: boolean;
  onToggleShowAllEmbeds?: () => void;
  showFeedStats?: boolean;
  onToggleShowFeedStats?: () => void;
  /** Closes the dialog (the host's). */
  onClose?: () => void;
}

const PRIVACY_SCREENS: readonly AdvancedSection[] = ['network', 'anonymous', 'muted'];
const ACCOUNT_SCREENS: readonly AdvancedSection[] = ['approvals', 'keys'];

function DiagnosticsEntry() {
  const [on, setOn] = useState(isFileLogging);
  const flip = async () => {
    const next = !on;
    const answer = await setFileLogging(next);
    setOn(answer);
    if (answer !== next) {
      toast({ title: 'Failed to update setting', variant: 'destructive' });
      return;
    }
    toast(
      answer
        ? { title: 'Activity log on', description: 'Writing console output to debug.log on this device. Turn it off when you are done troubleshooting.' }
        : { title: 'Activity log off', description: 'Logging stopped and the existing log file was cleared.' },
    );
  };
  return (
    <MenuEntry
      icon={<Activity />}
      title="Activity log (debug.log)"
      checked={on}
      chevron={false}
      description={on ? 'Writing to debug.log in this app’s data folder. Turn off when done.' : 'Write console output to debug.log for troubleshooting. Off by default.'}
      onClick={() => void flip()}
    />
  );
}

export default function AdvancedSettings(props: AdvancedSettingsProps) {
  const { initialSection = 'main', dismissedCount = 0, onClose = () => {} } = props;
  const [section, setSection] = useState<AdvancedSection>(initialSection);
  const backupActive = useBackupActive();
  const openBackup = () => {
    onClose();
    window.dispatchEvent(new Event(OPEN_BACKUP_EVENT));
  };
  // A new initial section while open switches to it; a click made before the
  // first effects ran is not undone by them (the switch happens during render).
  const [openedOn, setOpenedOn] = useState(initialSection);
  if (openedOn !== initialSection) {
    setOpenedOn(initialSection);
    setSection(initialSection);
  }

  const main = () => setSection('main');
  const backFor = (s: AdvancedSection) => () =>
    setSection(PRIVACY_SCREENS.includes(s) ? 'privacy' : ACCOUNT_SCREENS.includes(s) ? 'account' : s === 'scheduled' || s === 'profile-cache' ? 'data' : 'main');
  const noop = () => {};

  switch (section) {
    case 'connections':
      return <ConnectionsScreen onBack={main} open={setSection} />;
    case 'relays':
      return <RelaysScreen onBack={main} />;
    case 'blossom':
      return <BlossomScreen onBack={main} {...(backupActive ? { onOpenBackup: openBackup } : {})} />;
    case 'privacy':
      return (
        <PrivacyMenu
          onBack={main}
          open={setSection}
          publishClientTag={!!props.publishClientTag}
          onToggleClientTag={props.onToggleClientTag ?? noop}
          showAllEmbeds={!!props.showAllEmbeds}
          onToggleShowAllEmbeds={props.onToggleShowAllEmbeds ?? noop}
        />
      );
    case 'network':
      return <NetworkScreen onBack={backFor('network')} />;
    case 'anonymous':
      return <AnonymousScreen onBack={backFor('anonymous')} />;
    case 'muted':
      return <MutedScreen onBack={backFor('muted')} />;
    case 'feed':
      return (
        <FeedDisplayScreen
          onBack={main}
          {...(props.collapseReactions !== undefined ? { collapseReactions: props.collapseReactions } : {})}
          {...(props.onToggleCollapseReactions ? { onToggleCollapseReactions: props.onToggleCollapseReactions } : {})}
          {...(props.renderMarkdown !== undefined ? { renderMarkdown: props.renderMarkdown } : {})}
          {...(props.onToggleRenderMarkdown ? { onToggleRenderMarkdown: props.onToggleRenderMarkdown } : {})}
          {...(props.showFeedStats !== undefined ? { showFeedStats: props.showFeedStats } : {})}
          {...(props.onToggleShowFeedStats ? { onToggleShowFeedStats: props.onToggleShowFeedStats } : {})}
        />
      );
    case 'data':
      return (
        <DataScreen
          onBack={main}
          openScheduled={() => setSection('scheduled')}
          dismissedCount={dismissedCount}
          closeDialog={onClose}
          {...(props.onClearDismissed ? { onClearDismissed: props.onClearDismissed } : {})}
          {...(props.onRestoreOwnDismissed ? { onRestoreOwnDismissed: props.onRestoreOwnDismissed } : {})}
          {...(props.onOpenProfileCache ? { onOpenProfileCache: props.onOpenProfileCache } : { openProfileCacheScreen: () => setSection('profile-cache') })}
          {...(props.onClearFetchedNotes ? { onClearFetchedNotes: props.onClearFetchedNotes } : {})}
        />
      );
    case 'scheduled':
      return <ScheduledScreen onBack={backFor('scheduled')} />;
    case 'profile-cache':
      return <ProfileCacheScreen onBack={backFor('profile-cache')} />;
    case 'account':
      return (
        <AccountMenu
          onBack={main}
          open={setSection}
          {...(props.isOnboarding !== undefined ? { isOnboarding: props.isOnboarding } : {})}
          {...(props.onResetOnboarding
            ? {
                onResetOnboarding: () => {
                  onClose();
                  props.onResetOnboarding?.();
                },
              }
            : {})}
        />
      );
    case 'approvals':
      return <ApprovalsScreen onBack={backFor('approvals')} />;
    case 'keys':
      return <KeysScreen onBack={backFor('keys')} />;
    case 'danger':
      return <DangerZone onBack={main} closeDialog={onClose} {...(props.onDeleteAccount ? { onDeleteAccount: props.onDeleteAccount } : {})} />;
    default:
      return (
        <div>
          <Group title="Connections" onOpen={() => setSection('connections')}>
            <ConnectionEntries open={setSection} />
          </Group>
          <Group title="Privacy & Network">
            <MenuEntry icon={<Shield />} title="Privacy & Network" description="Tor/proxies, anonymous identity, client tag, embeds, muted users, activity log." onClick={() => setSection('privacy')} />
          </Group>
          <Group title="Feed & Display">
            <MenuEntry icon={<LayoutList />} title="Feed & Display" description="Reactions, Markdown, feed statistics and saved-note categories." onClick={() => setSection('feed')} />
          </Group>
          <Group title="Data & History">
            <MenuEntry
              icon={<Database />}
              title="Data & History"
              description={`Dismissed notes, saved-note recovery, scheduled notes and caches.${dismissedCount > 0 ? ` (${dismissedCount})` : ''}`}
              onClick={() => setSection('data')}
            />
          </Group>
          <Group title="Account & Security">
            <MenuEntry icon={<UserCog />} title="Account & Security" description="Signing approvals, keys and backup, onboarding." onClick={() => setSection('account')} />
          </Group>
          {isVessa && (
            <Group title="Diagnostics">
              <DiagnosticsEntry />
            </Group>
          )}
          <Group title="Danger zone">
            <MenuEntry icon={<AlertTriangle />} title="Danger zone" description="Wipe this device or delete your account." onClick={() => setSection('danger')} />
          </Group>
        </div>
      );
  }
}
