// Saving and copying images: natively in the desktop program (save dialog,
// X clipboard), with the browser's own ways as the fallback.
import { isVessa, vessaCopyImage, vessaSaveImage } from '../bridge';
import { openExternal } from './openers';

export interface ImageNotice {
  title: string;
  description?: string;
  variant?: 'default' | 'destructive';
}

export type Notify = (notice: ImageNotice) => void;

const OBJECT_URL_RELEASE_MS = 10_000;
const BASE64_SLICE = 32_768;

/** The file name to propose for an image address. */
export function imageFileName(url: string): string {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    return 'image';
  }
  const segments = path.split('/').filter((s) => s !== '');
  const name = segments[segments.length - 1] ?? 'image';
  return /\.[A-Za-z0-9_]{2,5}$/.test(name) ? name : `${name}.png`;
}

/** The blob's bytes as standard base64 with padding. */
export async function blobToBase64(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = '';
  for (let i = 0; i < bytes.length; i += BASE64_SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + BASE64_SLICE));
  }
  return btoa(binary);
}

/** A PNG blob as it is; any other image drawn on a canvas and encoded as PNG. */
export async function toPngBlob(blob: Blob): Promise<Blob> {
  if (blob.type === 'image/png') return blob;
  const source = URL.createObjectURL(blob);
  try {
    const image = await new Promise<HTMLImageElement>((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error('image decode failed'));
      img.src = source;
    });
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d context');
    context.drawImage(image, 0, 0);
    return await new Promise<Blob>((resolve, reject) => {
      canvas.toBlob((png) => (png ? resolve(png) : reject(new Error('toBlob failed'))), 'image/png');
    });
  } finally {
    URL.revokeObjectURL(source);
  }
}

/** Fetches the image across origins; a status outside 200-299 fails with "HTTP <status>". */
export async function fetchImage(url: string): Promise<Blob> {
  const response = await fetch(url, { mode: 'cors' });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.blob();
}

export async function copyImageAddress(url: string, notify: Notify): Promise<void> {
  try {
    await navigator.clipboard.writeText(url);
    notify({ title: 'Image address copied' });
  } catch {
    notify({
      title: 'Copy failed',
      description: 'Select and copy the address manually.',
      variant: 'destructive',
    });
  }
}

function downloadBlob(blob: Blob, name: string): void {
  const href = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = href;
  link.download = name;
  link.rel = 'noopener';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(href), OBJECT_URL_RELEASE_MS);
}

export async function saveImage(url: string, notify: Notify): Promise<void> {
  try {
    const blob = await fetchImage(url);
    const name = imageFileName(url);
    if (isVessa) {
      const saved = await vessaSaveImage(await blobToBase64(blob), name);
      if (saved === null) return;
      if (typeof saved === 'string') {
        notify({ title: 'Image saved', description: saved });
        return;
      }
    }
    downloadBlob(blob, name);
  } catch {
    if (!openExternal(url)) notify({ title: 'Could not save image', variant: 'destructive' });
  }
}

export async function copyImage(url: string, notify: Notify): Promise<void> {
  try {
    const blob = await fetchImage(url);
    if (isVessa && (await vessaCopyImage(await blobToBase64(blob)))) {
      notify({ title: 'Image copied' });
      return;
    }
    if (typeof ClipboardItem === 'undefined' || typeof navigator.clipboard?.write !== 'function') {
      throw new Error('no clipboard for images');
    }
    const png = await toPngBlob(blob);
    await navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]);
    notify({ title: 'Image copied' });
  } catch {
    await copyImageAddress(url, notify);
  }
}
