// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ColumnBoundary } from './index';

function Boom(): never {
  throw new Error('broken card');
}

afterEach(cleanup);

describe('column isolation', () => {
  it('a failing column shows its notice while the others keep rendering', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <div>
        <ColumnBoundary>
          <Boom />
        </ColumnBoundary>
        <ColumnBoundary>
          <p>second column</p>
        </ColumnBoundary>
      </div>,
    );
    expect(screen.getByText('This column encountered an error. Other columns are unaffected.')).toBeTruthy();
    expect(screen.getByText('second column')).toBeTruthy();
    spy.mockRestore();
  });
});
