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
  getBackupEngine,
  setProxyTemplateApplier,
  backupAccountHooks,
  backupCloseFlush,
} from './BackupProvider';
