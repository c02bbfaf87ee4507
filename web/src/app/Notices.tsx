import { useEffect, useSyncExternalStore } from 'react';
import { NoticeToasts } from '../ui/input';
import { modalOpenWatcher, noticeStore } from '../ui/notices';

/** The page's notice list. Every open notice goes when a modal dialog opens. */
export function Toaster() {
  const notices = useSyncExternalStore(noticeStore.subscribe, noticeStore.getNotices, noticeStore.getNotices);

  useEffect(() => {
    const body = document.body;
    const seen = modalOpenWatcher(() => noticeStore.dismiss());
    seen(body.style.pointerEvents);
    const observer = new MutationObserver(() => seen(body.style.pointerEvents));
    observer.observe(body, { attributes: true, attributeFilter: ['style'] });
    return () => observer.disconnect();
  }, []);

  return <NoticeToasts notices={notices} onClose={(id) => noticeStore.dismiss(id)} />;
}
