// @vitest-environment jsdom
// The local file panel in a DOM: the download is the file of the current
// settings; uploading a file that lowers counts asks first with the warning
// dialog, and restoring writes the settings.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

const storage = await import('../../src/storage');
const { BackupRestoreDialog, LocalFilePanel } = await import('../../src/backup/screens/BackupMenu');
const { noticeStore } = await import('../../src/ui/notices');
const K = storage.STORAGE_KEYS;

beforeAll(async () => {
  await storage.idbReady;
});
afterEach(() => cleanup());

describe('the Backup & Restore dialog', () => {
  it.each([
    ['the close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
    ['Escape', () => fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' })],
  ])('closes with %s', (_name, close) => {
    const onOpenChange = vi.fn();
    render(<BackupRestoreDialog open onOpenChange={onOpenChange} />);
    const dialog = screen.getByRole('dialog', { name: 'Backup & Restore' });
    expect(dialog.className).toContain('bg-background');
    expect(screen.getByText('Autosave History')).toBeTruthy();
    close();
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });
});

describe('local file panel', () => {
  it('downloads the settings and restores them from an uploaded file after the warning', async () => {
    storage.idbSetSync(K.DISMISSED_NOTES, JSON.stringify(['a', 'b']));
    storage.idbSetSync(K.CUSTOM_FEEDS, JSON.stringify([{ id: 'x', title: 'News' }]));
    let saved: Blob | null = null;
    let name = '';
    URL.createObjectURL = vi.fn((b: Blob) => {
      saved = b;
      return 'blob:x';
    });
    URL.revokeObjectURL = vi.fn();
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      name = this.download;
    });
    render(<LocalFilePanel open onOpenChange={() => {}} />);
    fireEvent.click(screen.getByText('Download File'));
    expect(click).toHaveBeenCalled();
    expect(name).toMatch(/^sorvalines-backup-\d{4}-\d{2}-\d{2}\.json$/);
    const text = await (saved as unknown as Blob).text();
    const file = JSON.parse(text) as { settings: Record<string, string> };
    expect(file.settings[K.DISMISSED_NOTES]).toBe('["a","b"]');
    expect(noticeStore.getNotices().at(-1)?.title).toBe('Settings backup downloaded');

    // The device then gains a note; restoring the older file warns first.
    storage.idbSetSync(K.DISMISSED_NOTES, JSON.stringify(['a', 'b', 'c']));
    const input = screen.getByTestId('backup-file-input') as HTMLInputElement;
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File([text], name, { type: 'application/json' })] } });
    });
    expect(await screen.findByText('Dismissed notes: 2 (was 3)', {}, { timeout: 10_000 })).toBeTruthy();
    expect(screen.getByText('Your current data will be replaced. Download a local backup first if you may want it back.')).toBeTruthy();
    fireEvent.click(screen.getByText('Restore Anyway'));
    await waitFor(() => expect(noticeStore.getNotices().at(-1)?.title).toBe('Restored 2 settings'), { timeout: 10_000 });
    expect(storage.idbGetSync(K.DISMISSED_NOTES)).toBe('["a","b"]');
  });
});

describe('proxy templates in a restored file', () => {
  it('take effect through the settings when valid; a refused one is skipped and said so', async () => {
    // The host actions the page's composition root registers.
    const { installHostActions } = await import('../../src/app/seams');
    const templates = await import('../../src/settings/templates');
    installHostActions();
    templates.applyProxyTemplates(null, 'https://old.example/t');
    // Nothing on this device that the file would lower, so it restores without asking.
    for (const key of [K.DISMISSED_NOTES, K.CUSTOM_FEEDS]) storage.idbSetSync(key, '[]');
    render(<LocalFilePanel open onOpenChange={() => {}} />);
    const text = JSON.stringify({
      settings: { [K.IMAGE_PROXY_TEMPLATE]: 'https://p.example/?u={url}', [K.TITLE_PROXY_TEMPLATE]: 'http://t.example/yt' },
    });
    await act(async () => {
      fireEvent.change(screen.getByTestId('backup-file-input'), { target: { files: [new File([text], 'b.json', { type: 'application/json' })] } });
    });
    await waitFor(() => expect(noticeStore.getNotices().at(-1)?.title).toBe('Restored 1 settings. Skipped an invalid image or title proxy template.'), {
      timeout: 10_000,
    });
    expect(templates.currentImageProxyTemplateForTests()).toBe('https://p.example/?u={url}');
    expect(templates.applyImageProxy('https://a.example/x.png')).toBe(`https://p.example/?u=${encodeURIComponent('https://a.example/x.png')}`);
    expect(templates.currentTitleEndpoint()).toBe('https://old.example/t');
    expect(storage.idbGetSync(K.TITLE_PROXY_TEMPLATE)).not.toBe('http://t.example/yt');
  });
});
