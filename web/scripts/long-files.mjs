// A file of src/ over 600 lines says why at its top: a comment starting "// Long file:" within its
// first 5 lines. Anything else that long is to be split along its seams. Run by layers.mjs.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

export const LONG_FILE_LINES = 600;
const REASON_WITHIN = 5;
const REASON = '// Long file:';

const isSource = (name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name);

/** Lines as an editor counts them: a last line without its line break counts too. */
export function lineCount(text) {
  if (text === '') return 0;
  const breaks = text.split('\n').length - 1;
  return text.endsWith('\n') ? breaks : breaks + 1;
}

/** Whether a file's text is too long for its lack of a stated reason. */
export function isUnexplainedLongFile(text) {
  if (lineCount(text) <= LONG_FILE_LINES) return false;
  return !text.split('\n', REASON_WITHIN).some((line) => line.startsWith(REASON));
}

/** The source files under `srcDir` (tests left out) too long without a reason, paths relative to `root`. */
export function unexplainedLongFiles(srcDir, root) {
  const walk = (dir) =>
    readdirSync(dir, { withFileTypes: true }).flatMap((d) =>
      d.isDirectory() ? walk(join(dir, d.name)) : isSource(d.name) ? [join(dir, d.name)] : [],
    );
  const found = [];
  for (const file of walk(srcDir)) {
    const text = readFileSync(file, 'utf8');
    if (isUnexplainedLongFile(text)) found.push({ file: relative(root, file), lines: lineCount(text) });
  }
  return found.sort((a, b) => a.file.localeCompare(b.file));
}
