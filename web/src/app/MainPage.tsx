// The main page: the reading surface at "/". The tabs and boards mount here;
// "/t/:hashtag" opens the board of that hashtag and leaves "/" in the address.
import { useEffect, useState } from 'react';
import { useMatch, useNavigate } from 'react-router';
import { PageHead, SITE_NAME } from './head';
import { hashtagFromRoute } from './hashtag';
import { TopBar } from './TopBar';
import { AccountFaceContext, LoginScreen, useLogins } from '../auth';
import { BoardView } from '../boards';
import { AuthorAvatar, AuthorName } from '../cards';

export const MAIN_PAGE_DESCRIPTION = 'A private social feed reader and builder';

/** A stored account in the login lists: the card's avatar and name. */
function AccountFace({ pubkey }: { pubkey: string }) {
  return (
    <span className="flex min-w-0 items-center gap-2">
      <AuthorAvatar pubkey={pubkey} size={28} />
      <AuthorName pubkey={pubkey} />
    </span>
  );
}

export default function MainPage() {
  const match = useMatch('/t/:hashtag');
  const navigate = useNavigate();
  const [hashtag, setHashtag] = useState<{ tag: string; request: number } | null>(null);
  const routeTag = match?.params.hashtag;

  useEffect(() => {
    if (routeTag === undefined) return;
    const tag = hashtagFromRoute(routeTag);
    // Each visit of the link is a new request, also for the same tag.
    if (tag) setHashtag((h) => ({ tag, request: (h?.request ?? 0) + 1 }));
    void navigate('/', { replace: true });
  }, [routeTag, navigate]);

  const { user } = useLogins();

  return (
    <AccountFaceContext.Provider value={AccountFace}>
      <div className="flex min-h-screen flex-col">
        <PageHead title={SITE_NAME} description={MAIN_PAGE_DESCRIPTION} />
        <TopBar mainView />
        {user ? (
          <BoardView hashtag={hashtag?.tag ?? null} hashtagRequest={hashtag?.request} />
        ) : (
          <section className="mx-auto w-full max-w-md px-4 py-8">
            <LoginScreen />
          </section>
        )}
      </div>
    </AccountFaceContext.Provider>
  );
}
