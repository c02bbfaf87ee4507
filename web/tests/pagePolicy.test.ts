import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { FRAME_ORIGINS, PAGE_EXTRA_FRAME_HOSTS, devPagePolicyText, pagePolicyText } from '../page-policy';

describe('page policy', () => {
  const directives = pagePolicyText().split('; ');

  it('has its fourteen directives in order', () => {
    expect(directives.map((d) => d.split(' ')[0])).toEqual([
      'default-src', 'script-src', 'worker-src', 'style-src', 'frame-src', 'font-src', 'base-uri',
      'manifest-src', 'connect-src', 'img-src', 'media-src', 'object-src', 'form-action',
      'upgrade-insecure-requests',
    ]);
    expect(directives[0]).toBe("default-src 'none'");
    expect(directives[1]).toBe("script-src 'self' 'wasm-unsafe-eval'");
    expect(directives[2]).toBe("worker-src 'self' blob:");
    expect(directives[8]).toBe("connect-src 'self' blob: https: wss:");
    // The HLS player plays through MediaSource object URLs.
    expect(directives[10]).toBe("media-src 'self' https: blob:");
  });

  it('frames the thirteen players plus two hosts their wildcards already cover', () => {
    const frame = directives[4]!.split(' ').slice(1);
    expect(frame[0]).toBe("'self'");
    expect(frame.slice(1)).toHaveLength(15);
    expect(FRAME_ORIGINS).toHaveLength(13);
    expect(FRAME_ORIGINS.filter((o) => o.startsWith('https://*.'))).toHaveLength(5);
    for (const host of PAGE_EXTRA_FRAME_HOSTS) {
      const covered = FRAME_ORIGINS.some(
        (o) => o.startsWith('https://*.') && host.endsWith(o.slice('https://*'.length)),
      );
      expect(covered, host).toBe(true);
    }
  });

  it('the development server drops only the HTTPS upgrade (it speaks plain HTTP)', () => {
    expect(devPagePolicyText()).toBe(directives.slice(0, -1).join('; '));
  });

  it('index.html keeps a slot for it and holds no inline script or style', () => {
    const html = readFileSync(new URL('../index.html', import.meta.url), 'utf8');
    expect(html).toContain('content="__PAGE_CSP__"');
    expect(html).not.toMatch(/<style/);
    expect(html).not.toMatch(/<script(?![^>]*\bsrc=)/);
  });
});
