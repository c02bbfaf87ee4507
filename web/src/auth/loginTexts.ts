// The login screen's rotating usage tips.

export const TIP_INTERVAL_MS = 5_000;

export const TIPS: readonly string[] = [
  'Tip: Boards are columns of notes — build one from people, hashtags or relays.',
  'Tip: Press the × on a note to dismiss it; dismissed notes stay hidden on every device you sync.',
  'Tip: You can hold several accounts and switch between them from the account menu.',
  'Tip: The desktop app keeps your key in the OS keychain and asks before signing anything important.',
  'Tip: A signer app such as Amber or Clave keeps your key off this device entirely.',
  'Tip: Your settings and boards can be backed up, encrypted, to your own Blossom servers.',
  'Tip: Follow a hashtag by opening it and adding it as a board.',
  'Tip: Long threads open in their own view — click a note to read the whole conversation.',
  'Tip: Zaps send sats over Lightning; connect a wallet once and zap with one click.',
  'Tip: Mute a word or a person and their notes disappear from every board.',
  'Tip: Relays are just servers that store notes — you can add, remove and rank your own.',
  'Tip: Logging out keeps your data on this device for 48 hours in case you come back.',
  'Tip: A note can be scheduled — write it now and let it go out later.',
  'Tip: Drafts are kept as you type, so closing the composer loses nothing.',
  'Tip: Bookmark a note to find it again under Saved.',
  'Tip: Profiles, follows and relay lists travel with your key to any Nostr app.',
  'Tip: Use a proxy or Tor in the network settings to hide your IP address from relays.',
  'Tip: Checkpoints let you roll your boards and settings back to an earlier state.',
  'Tip: Email & password accounts can never change their password — pick a sentence you will remember.',
  'Tip: nostr: links open straight in the app.',
  'Tip: Right-click an image to copy or save it.',
  'Tip: Narrow windows show one column at a time; swipe or use the tabs to move between boards.',
  'Tip: Polls are notes too — anyone on Nostr can vote.',
  'Tip: Collapse a busy thread to keep your board calm.',
  'Tip: Export your key from the settings before you wipe this device.',
];

/** The index of the tip after `index`, wrapping round. */
export function nextTip(index: number): number {
  return (index + 1) % TIPS.length;
}
