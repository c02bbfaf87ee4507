// The build stamp: the build's own time, or the reproducible build's.
import { describe, expect, it } from 'vitest';
import { buildStamp } from '../build-stamp';
import { BUILD_NUMBER } from '../src/buildInfo';

const NOW = 1_797_000_000_123;

describe('build stamp', () => {
  it.each([
    ['no SOURCE_DATE_EPOCH: the time of the build', {}, NOW],
    ['an empty one counts as none', { SOURCE_DATE_EPOCH: '' }, NOW],
    ['SOURCE_DATE_EPOCH in seconds', { SOURCE_DATE_EPOCH: '1795585294' }, 1_795_585_294_000],
    ['the epoch itself', { SOURCE_DATE_EPOCH: '0' }, 0],
  ])('%s', (_name, env, want) => {
    expect(buildStamp(env, NOW)).toBe(want);
  });

  it.each([['1795585294.5'], ['-1'], ['1e9'], [' 1795585294'], ['soon'], ['1795585294601000']])(
    'SOURCE_DATE_EPOCH %j stops the build',
    (value) => {
      expect(() => buildStamp({ SOURCE_DATE_EPOCH: value }, NOW)).toThrow(/SOURCE_DATE_EPOCH/);
    },
  );

  it('the page is built with a stamp no older than the last hand-set one', () => {
    // 1795585294601 was the last number raised by hand; any build since is later.
    expect(BUILD_NUMBER).toBeGreaterThan(1_795_585_294_601);
  });
});
