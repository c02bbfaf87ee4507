import { Helmet } from 'react-helmet-async';

export const SITE_NAME = 'sorvalines.app';

/** Sets the document's title and description, and the social-preview tags from them. */
export function PageHead({ title, description }: { title: string; description: string }) {
  return (
    <Helmet>
      <title>{title}</title>
      <meta name="description" content={description} />
      <meta property="og:title" content={title} />
      <meta property="og:description" content={description} />
      <meta name="twitter:card" content="summary_large_image" />
    </Helmet>
  );
}
