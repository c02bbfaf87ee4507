// Cloud backup and sync, checkpoints, local backup files and the backup screens.
export * from './format';
export * from './checkpoints';
export * from './blossom';
export * from './engine';
export { pageRelayIo, primaryRelays, fallbackRelays, blockedRelays, type RelayIo } from './io';
export * from './localFile';
export * from './scheduler';
export {
  BackupProvider,
  useBackup,
  useBackupActive,
  getBackupEngine,
  backupAccountHooks,
  backupCloseFlush,
  backupSettledFor,
} from './BackupProvider';
// The screens (part of the entry script).
export {
  BackupMenu,
  BackupRestoreDialog,
  RestoreCheckpointDialog,
  RestoreWarningDialog,
  LocalFilePanel,
  RestoreFromNostrDialog,
  DownloadReminderDialog,
  downloadLocalFile,
  OPEN_BACKUP_EVENT,
} from './screens/BackupMenu';
export { BackupRoot } from './screens/BackupRoot';
export { syncNotice, statLines } from './screens/texts';
