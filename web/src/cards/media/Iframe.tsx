// The frame of an outside player: lazy, sandboxed, no referrer unless the caller says otherwise.
import type { IframeHTMLAttributes } from 'react';

export function Iframe({
  title = 'Embedded content',
  sandbox = 'allow-popups allow-presentation',
  referrerPolicy = 'no-referrer',
  ...props
}: IframeHTMLAttributes<HTMLIFrameElement> & { src: string }) {
  if (!/^https:\/\//i.test(props.src)) return null;
  return <iframe title={title} loading="lazy" sandbox={sandbox} referrerPolicy={referrerPolicy} {...props} />;
}
