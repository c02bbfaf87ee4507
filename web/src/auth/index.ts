// Logins, signers, the page key store, remote signers, login screens and accounts.
export * from './types';
export { readLogins, updateLogins, subscribeLogins, addAndSelectLogin, LOGIN_KEY } from './loginList';
export { userFor, usersFor, clearUserCache, NO_KEY_MATERIAL } from './signers';
export { storeKey, readKey, readKeyFromMemory, deleteKey, clearKeys } from './keyStore';
export { loginNsec, loginEmailPassword, loginSeedPhrase, loginKeychain, loginExtension } from './methods';
export { nostrconnect, amberConnect, bunkerLogin, prewarmConnectRelays } from './nip46';
export { runStartupKeyMigration, migrationNotices, dismissNotices } from './migration';
export { checkMissingKeys } from './missingKeys';
export {
  setLogin,
  checkOwnership,
  logoutAccount,
  runLogout,
  nuclearWipe,
  sendDeletionRequests,
  removeDeletedAccount,
  checkAccountDeleted,
} from './accounts';
export type { BackupSaveResult, WipeResult } from './accounts';
export { KEYSTORE_WARNING_EVENT } from './warnings';
export { LoginProvider, NostrProvider, useLogins, useDeletedAccount } from './LoginProvider';
export { LoginScreen } from './LoginScreen';
export { AccountFaceContext, type AccountFace } from './accountFace';
export { AccountMenu, LogoutScreen, type AccountMenuAction } from './AccountMenu';
export { DeleteAccountDialog, AccountDeletedScreen } from './AccountDeletion';
