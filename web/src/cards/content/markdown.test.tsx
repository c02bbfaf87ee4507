// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { MarkdownView } from './MarkdownView';

afterEach(cleanup);

function draw(text: string, emoji = new Map<string, string>()) {
  return render(
    <QueryClientProvider client={new QueryClient()}>
      <MemoryRouter>
        <MarkdownView text={text} emoji={emoji} textOnly={false} />
      </MemoryRouter>
    </QueryClientProvider>,
  ).container;
}

describe('Markdown view', () => {
  it('shows raw HTML as text and never as elements', () => {
    const c = draw('**b** <img src=x onerror=alert(1)> <script>alert(2)</script>\n\n<div onclick="x()">block</div>');
    expect(c.querySelectorAll('img, script, div[onclick]')).toHaveLength(0);
    expect(c.textContent).toContain('<img src=x onerror=alert(1)>');
    expect(c.textContent).toContain('<div onclick="x()">block</div>');
  });

  it('links only http(s) targets; others stay plain text', () => {
    const c = draw('[a](https://e.com/x) [b](javascript:alert(1)) [c](data:text/html,x) [d](/relative) <https://auto.example>');
    const hrefs = [...c.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(hrefs).toEqual(['https://e.com/x', 'https://auto.example']);
    expect(c.textContent).toContain('b');
  });

  it('draws headings as bold blocks, tables in a scrolling box, tasks with read-only boxes, custom emoji in text', () => {
    const c = draw('# Title\n\n| a | b |\n|---|---|\n| 1 | :wave: |\n\n- [x] done\n- [ ] open', new Map([['wave', 'https://e.com/w.png']]));
    expect(c.querySelector('h1')).toBeNull();
    expect(c.querySelector('p.font-bold')?.textContent).toBe('Title');
    expect(c.querySelector('.overflow-x-auto table')).not.toBeNull();
    const boxes = [...c.querySelectorAll('input[type=checkbox]')] as HTMLInputElement[];
    expect(boxes.map((b) => [b.checked, b.disabled])).toEqual([[true, true], [false, true]]);
    expect(c.querySelector('td img')?.getAttribute('src')).toBe('https://e.com/w.png');
  });
});
