// The route table. The main page is part of the entry; the NIP-19 page and
// the not-found page load on first use, each from its own file.
import { lazy, useEffect } from 'react';
import { useLocation, useRoutes, type RouteObject } from 'react-router';
import MainPage from './MainPage';

const NIP19Page = lazy(() => import('./NIP19Page'));
const NotFound = lazy(() => import('./NotFound'));

export const ROUTES: RouteObject[] = [
  {
    // One main page for both paths, so it stays mounted when "/t/:hashtag" gives way to "/".
    element: <MainPage />,
    children: [
      { index: true, element: null },
      { path: 't/:hashtag', element: null },
    ],
  },
  { path: ':nip19', element: <NIP19Page /> },
  { path: '*', element: <NotFound /> },
];

export function AppRoutes() {
  return useRoutes(ROUTES);
}

/** Scrolls the window to the top whenever the path changes. */
export function ScrollReset() {
  const { pathname } = useLocation();
  useEffect(() => {
    window.scrollTo(0, 0);
  }, [pathname]);
  return null;
}
