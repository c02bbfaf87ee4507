// Types of long-files.mjs for the tests.
export const LONG_FILE_LINES: number;
export function lineCount(text: string): number;
export function isUnexplainedLongFile(text: string): boolean;
export function unexplainedLongFiles(srcDir: string, root: string): Array<{ file: string; lines: number }>;
