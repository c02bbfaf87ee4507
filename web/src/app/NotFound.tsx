// The page for any path the route table does not know.
import { Link } from 'react-router';
import { buttonClass } from '../ui/input';
import { PageHead, SITE_NAME } from './head';

export default function NotFound() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-3 p-6 text-center">
      <PageHead title={`${SITE_NAME} — 404`} description="Page not found." />
      <h1 className="text-5xl font-bold tracking-tight">404</h1>
      <p className="text-lg text-muted">Oops! Page not found</p>
      <Link to="/" className={buttonClass('default', 'md', 'mt-2')}>
        Return to Home
      </Link>
    </main>
  );
}
