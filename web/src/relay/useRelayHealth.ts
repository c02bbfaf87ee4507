import { useCallback, useSyncExternalStore } from 'react';
import {
  activeRelays,
  checkAllRelays,
  checkRelay,
  getShortName,
  relayHealthRecords,
  subscribeRelayHealth,
} from './relayHealth';
import type { RelayHealthRecord } from './relayHealth';

let snapshot: RelayHealthRecord[] = relayHealthRecords();
subscribeRelayHealth(() => {
  snapshot = relayHealthRecords();
});

/** The shared relay health records and the probe actions. */
export function useRelayHealth() {
  const relayHealth = useSyncExternalStore(subscribeRelayHealth, () => snapshot);
  return {
    relayHealth,
    checkRelay: useCallback((url: string) => checkRelay(url), []),
    checkAllRelays: useCallback(() => checkAllRelays(), []),
    activeRelays,
    getShortName,
  };
}
