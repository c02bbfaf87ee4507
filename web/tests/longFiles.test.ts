import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { LONG_FILE_LINES, isUnexplainedLongFile, lineCount } from '../scripts/long-files.mjs';

const web = new URL('..', import.meta.url).pathname;
const lines = (n: number, first: readonly string[] = []) =>
  [...first, ...Array.from({ length: n - first.length }, (_, i) => `const a${i} = ${i};`)].join('\n') + '\n';
const REASON = '// Long file: one tight loop that splitting would only scatter.';

describe('long files', () => {
  it.each([
    ['empty', '', 0],
    ['one line with its break', 'x\n', 1],
    ['last line without a break', 'x\ny', 2],
    ['blank lines count', '\n\n\n', 3],
  ])('counts lines as an editor does: %s', (_name, text, want) => {
    expect(lineCount(text)).toBe(want);
  });

  it.each([
    ['at the limit, no reason', lines(LONG_FILE_LINES), false],
    ['one over, no reason', lines(LONG_FILE_LINES + 1), true],
    ['one over without a final line break', lines(LONG_FILE_LINES + 1).slice(0, -1), true],
    ['reason on the first line', lines(LONG_FILE_LINES + 1, [REASON]), false],
    ['reason on the fifth line', lines(LONG_FILE_LINES + 1, ['// a', '// b', '// c', '// d', REASON]), false],
    ['reason on the sixth line', lines(LONG_FILE_LINES + 1, ['// a', '// b', '// c', '// d', '// e', REASON]), true],
    ['reason indented', lines(LONG_FILE_LINES + 1, [`  ${REASON}`]), true],
    ['reason in a block comment', lines(LONG_FILE_LINES + 1, ['/* Long file: one loop */']), true],
    ['reason word inside a longer comment', lines(LONG_FILE_LINES + 1, ['// Not a Long file: header']), true],
  ])('%s', (_name, text, unexplained) => {
    expect(isUnexplainedLongFile(text)).toBe(unexplained);
  });

  // The check as CI runs it: the layers script over a src/ of its own.
  describe('in the layers check', () => {
    const dir = mkdtempSync(join(tmpdir(), 'long-files-'));
    afterAll(() => rmSync(dir, { recursive: true, force: true }));
    mkdirSync(join(dir, 'scripts'));
    for (const name of ['layers.mjs', 'long-files.mjs']) copyFileSync(join(web, 'scripts', name), join(dir, 'scripts', name));
    copyFileSync(join(web, '.dependency-cruiser.cjs'), join(dir, '.dependency-cruiser.cjs'));
    symlinkSync(join(web, 'node_modules'), join(dir, 'node_modules'));
    const src = (path: string, text: string) => {
      mkdirSync(join(dir, 'src', path, '..'), { recursive: true });
      writeFileSync(join(dir, 'src', path), text);
    };
    const layers = () => spawnSync(process.execPath, [join(dir, 'scripts', 'layers.mjs')], { cwd: dir, encoding: 'utf8' });

    it('fails naming each long file without a reason, and passes once they say why or are tests', () => {
      src('notes/small.ts', lines(10));
      src('notes/deep/big.ts', lines(LONG_FILE_LINES + 1));
      src('ui/Big.tsx', lines(LONG_FILE_LINES + 40));
      src('ui/explained.ts', lines(LONG_FILE_LINES + 1, [REASON]));
      src('ui/big.test.ts', lines(LONG_FILE_LINES + 1));

      const failing = layers();
      expect(failing.status).toBe(1);
      const named = failing.stderr.split('\n').filter((l) => l.includes('lines (over'));
      expect(named).toEqual([
        expect.stringContaining(`src/notes/deep/big.ts has ${LONG_FILE_LINES + 1} lines`),
        expect.stringContaining(`src/ui/Big.tsx has ${LONG_FILE_LINES + 40} lines`),
      ]);

      src('notes/deep/big.ts', lines(LONG_FILE_LINES + 1, [REASON]));
      src('ui/Big.tsx', lines(LONG_FILE_LINES));
      const passing = layers();
      expect(passing.stderr).toBe('');
      expect(passing.stdout).toContain('0 long files without a reason');
      expect(passing.status).toBe(0);
    });
  });
});
