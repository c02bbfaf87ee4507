// Boards and tabs: the board record, the source parser, tab keys, the editor
// model, filter settings, visibility, assembly and columns.
export * from './record';
export * from './source';
export * from './tabs';
export * from './editor';
export * from './filterSettings';
export * from './contentFilter';
export * from './visibility';
export * from './assembly';
export * from './displayFilter';
export * from './columns';
export * from './tabSource';
export { BoardView, ColumnBoundary, useMobileLayout } from './BoardView';
export * from './cardRules';
export * from './editorFields';
export * from './viewText';
export { BoardCard, BoardCardActionsContext, type BoardCardActions } from './BoardCard';
export { BoardEditor, RemoveDialog, pingRelay, probeFeed } from './BoardEditor';
export { FilterPanel } from './FilterPanel';
export { StatusBar, type StatusBarProps } from './StatusBar';
export { isSinglePersonBoard } from './SinglePersonPrompt';
export type { BoardViewProps } from './BoardView';
