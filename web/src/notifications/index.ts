// Notifications and the Replies inbox: what others did to the user's notes.
export * from './model';
export { fetchNotificationCount, fetchReplyCount, fetchNotificationPage, refreshFirstPage, prefetchNotes, type Reader } from './fetch';
export {
  useIdleStart,
  useLastSeen,
  useUnreadCount,
  useNotificationList,
  useTargetPrefetch,
  useTarget,
  refreshNotificationCount,
  refreshNotificationList,
  notificationCountKey,
  replyCountKey,
  targetKey,
  type NotificationList,
} from './hooks';
export {
  NotificationDismissalsContext,
  useNotificationDismissals,
  dismissalsFromState,
  UNDO_WINDOW_MS,
  markState,
  type NotificationDismissals,
  type DismissalStateLike,
} from './dismissals';
export { NotificationCard, CollapsibleNote, notificationHeights, type CardState } from './NotificationCard';
export { NotificationsPane, NotificationTabBadge, notificationTabs, isNotificationTab, type NotificationTab } from './NotificationsPane';
