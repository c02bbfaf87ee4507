// A category store's surroundings for tests: the clock is the real one, no
// category was deleted or marked public before, and the store's log and
// notices go nowhere unless a test asks to see them.
import type { CategoryDeps } from '../../src/saved/categories';

export function categoryDeps(io: CategoryDeps['io'], overrides: Partial<CategoryDeps> = {}): CategoryDeps {
  return {
    io,
    now: Date.now,
    deleted: () => [],
    setDeleted: () => {},
    publicMarks: () => ({}),
    setPublicMark: () => {},
    log: () => {},
    notify: () => {},
    ...overrides,
  };
}
