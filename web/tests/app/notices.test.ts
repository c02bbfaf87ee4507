import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createNoticeStore, modalOpenWatcher, NOTICE_REMOVE_DELAY_MS } from '../../src/ui/notices';

describe('notice store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps one notice: a second replaces the first; ids count up as text', () => {
    const store = createNoticeStore();
    const a = store.toast({ title: 'First' });
    const b = store.toast({ title: 'Second', variant: 'destructive' });
    expect([a.id, b.id]).toEqual(['1', '2']);
    expect(store.getNotices()).toEqual([{ id: '2', title: 'Second', variant: 'destructive', open: true }]);
  });

  it('a dismissed notice closes at once and leaves the store 1,000,000 ms later', () => {
    const store = createNoticeStore();
    const seen: number[] = [];
    store.subscribe((list) => seen.push(list.length));
    const n = store.toast({ title: 'Saved' });
    n.dismiss();
    expect(store.getNotices()).toEqual([{ id: n.id, title: 'Saved', open: false }]);
    vi.advanceTimersByTime(NOTICE_REMOVE_DELAY_MS - 1);
    expect(store.getNotices()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(store.getNotices()).toEqual([]);
    expect(seen).toEqual([1, 1, 0]);
  });

  it('dismiss without an id closes every open notice; a notice stays without its own duration', () => {
    const store = createNoticeStore();
    store.toast({ title: 'Stays' });
    vi.advanceTimersByTime(10 * NOTICE_REMOVE_DELAY_MS);
    expect(store.getNotices()[0]?.open).toBe(true);
    store.dismiss();
    expect(store.getNotices()[0]?.open).toBe(false);
  });

  it('update changes the notice in place; updates of a replaced notice do nothing', () => {
    const store = createNoticeStore();
    const a = store.toast({ title: 'Uploading' });
    a.update({ title: 'Uploaded', description: 'done' });
    expect(store.getNotices()).toEqual([{ id: a.id, title: 'Uploaded', description: 'done', open: true }]);
    const b = store.toast({ title: 'Other' });
    a.update({ title: 'late' });
    a.dismiss();
    expect(store.getNotices()).toEqual([{ id: b.id, title: 'Other', open: true }]);
  });

  it('a replaced notice\'s pending removal does not remove its successor', () => {
    const store = createNoticeStore();
    store.toast({ title: 'A' }).dismiss();
    store.toast({ title: 'B' });
    vi.advanceTimersByTime(NOTICE_REMOVE_DELAY_MS);
    expect(store.getNotices().map((n) => n.title)).toEqual(['B']);
  });
});

describe('modal-open watch', () => {
  it('fires once per switch of pointer-events to "none"', () => {
    const onModal = vi.fn();
    const seen = modalOpenWatcher(onModal);
    for (const v of ['', 'none', 'none', 'auto', '', 'none']) seen(v);
    expect(onModal).toHaveBeenCalledTimes(2);
  });
});
