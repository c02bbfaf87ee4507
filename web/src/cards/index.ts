// What goes inside a note card: the content renderer, media and embeds, and
// the bodies of the special kinds.
export * from './content/tokenize';
export * from './content/length';
export * from './content/links';
export * from './content/html';
export * from './content/embedded';
export * from './content/names';
export * from './media/mode';
export * from './media/address';
export * from './media/players';
export { imageProber, avatarProber, resetProbes, setHeadFetch, BoundedMap, BoundedSet, createLimiter } from './media/probe';
export * from './kinds/parse';
