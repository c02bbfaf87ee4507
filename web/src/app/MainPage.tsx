// The main page: the reading surface at "/". The tabs and boards mount here;
// "/t/:hashtag" opens the board of that hashtag and leaves "/" in the address.
import { useEffect, useState } from 'react';
import { useMatch, useNavigate } from 'react-router';
import { PageHead, SITE_NAME } from './head';
import { hashtagFromRoute } from './hashtag';
import { TopBar } from './TopBar';

export const MAIN_PAGE_DESCRIPTION = 'A private social feed reader and builder';

function Board({ hashtag }: { hashtag: string | null }) {
  return (
    <section
      aria-label={hashtag ? `#${hashtag}` : 'Board'}
      data-board={hashtag ? `#${hashtag}` : ''}
      className="mx-auto grid w-full max-w-screen-2xl gap-3 px-3 py-4 sm:px-4"
    >
      {hashtag && <h2 className="text-lg font-semibold">#{hashtag}</h2>}
      <div className="flex min-h-[60vh] flex-col items-center justify-center gap-4 rounded-xl border border-dashed border-border bg-surface/60 p-8 text-center">
        <img
          src="/Sorvalines-Wordmark.png"
          alt="Sorvalines"
          width={469}
          height={117}
          className="h-auto w-full max-w-[280px] opacity-90"
        />
        <p className="max-w-md text-sm text-muted">Nothing to show here yet.</p>
      </div>
    </section>
  );
}

export default function MainPage() {
  const match = useMatch('/t/:hashtag');
  const navigate = useNavigate();
  const [hashtag, setHashtag] = useState<string | null>(null);
  const routeTag = match?.params.hashtag;

  useEffect(() => {
    if (routeTag === undefined) return;
    const tag = hashtagFromRoute(routeTag);
    if (tag) setHashtag(tag);
    void navigate('/', { replace: true });
  }, [routeTag, navigate]);

  return (
    <div className="flex min-h-screen flex-col">
      <PageHead title={SITE_NAME} description={MAIN_PAGE_DESCRIPTION} />
      <TopBar />
      <Board hashtag={hashtag} />
    </div>
  );
}
