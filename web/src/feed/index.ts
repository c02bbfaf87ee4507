// Feed loading and paging: constants, the merge rule, cursors, coverage,
// filter building, the range fetch and the range pager.
export * from './constants';
export * from './merge';
export * from './cursor';
export * from './coverage';
export * from './filters';
export * from './query';
export * from './rangeFetch';
export * from './pager';
export * from './pageQuery';
export * from './controller';
export * from './useTabFeed';
export * from './extras';
export * from './autofetch';
export * from './useAutofetch';
export * from './useReadingPosition';
export * from './background';
export * from './useBoardBackground';
export * from './useOwnNotes';
