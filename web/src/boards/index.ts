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
export * from './columns';
export * from './tabSource';
export { BoardView, ColumnBoundary, useMobileLayout } from './BoardView';
