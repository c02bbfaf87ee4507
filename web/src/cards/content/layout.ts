// The drawing plan of a note's pieces: emoji split, repeated media dropped,
// imeta media appended, image rows and the one gallery.
import { imetaMap, isImageUrl, isVideoUrl, mediaKey, type Imeta } from '../media/address';
import { splitEmoji, type Piece } from './tokenize';

export type Block =
  | { kind: 'piece'; piece: Piece }
  | { kind: 'media'; url: string; imeta?: Imeta; isVideo: boolean; galleryIndex?: number }
  | { kind: 'row'; items: Array<{ url: string; imeta?: Imeta; galleryIndex: number }> };

export interface ContentPlan {
  blocks: Block[];
  /** Every image of the note, in order, once each (source addresses). */
  gallery: string[];
}

function imetaIsVideo(m: Imeta | undefined): boolean {
  return !!m?.mime?.toLowerCase().startsWith('video/');
}

function imetaIsImage(m: Imeta): boolean {
  return m.mime ? m.mime.toLowerCase().startsWith('image/') : isImageUrl(m.url);
}

export function planContent(pieces: readonly Piece[], tags: readonly (readonly string[])[], emoji: ReadonlyMap<string, string>): ContentPlan {
  const metas = imetaMap(tags);
  const seen = new Set<string>();
  const flat: Piece[] = [];
  for (const p of pieces) {
    if (p.type === 'text') {
      flat.push(...splitEmoji(p.value, emoji));
      continue;
    }
    if (p.type === 'media') {
      const key = mediaKey(p.value, metas.get(p.value)?.sha256);
      if (seen.has(key)) continue;
      seen.add(key);
    }
    flat.push(p);
  }

  const isImagePiece = (p: Piece) => p.type === 'media' && isImageUrl(p.value) && !imetaIsVideo(metas.get(p.value));
  const gallery: string[] = [];
  const addToGallery = (url: string) => {
    const at = gallery.indexOf(url);
    if (at >= 0) return at;
    gallery.push(url);
    return gallery.length - 1;
  };

  const blocks: Block[] = [];
  for (let i = 0; i < flat.length; i++) {
    const p = flat[i] as Piece;
    if (!isImagePiece(p)) {
      if (p.type === 'media') {
        const imeta = metas.get(p.value);
        blocks.push({ kind: 'media', url: p.value, imeta, isVideo: imetaIsVideo(imeta) || isVideoUrl(p.value) });
      } else {
        blocks.push({ kind: 'piece', piece: p });
      }
      continue;
    }
    // Collect a run of images separated only by blank text.
    const run: Piece[] = [p];
    let j = i + 1;
    while (j < flat.length) {
      const q = flat[j] as Piece;
      if (q.type === 'text' && q.value.trim() === '' && j + 1 < flat.length && isImagePiece(flat[j + 1] as Piece)) {
        run.push(flat[j + 1] as Piece);
        j += 2;
        continue;
      }
      break;
    }
    if (run.length >= 2) {
      blocks.push({
        kind: 'row',
        items: run.map((r) => ({ url: r.value, imeta: metas.get(r.value), galleryIndex: addToGallery(r.value) })),
      });
      i = j - 1;
    } else {
      blocks.push({ kind: 'media', url: p.value, imeta: metas.get(p.value), isVideo: false, galleryIndex: addToGallery(p.value) });
    }
  }

  // imeta media the content does not show, images first.
  const extra = [...metas.values()].filter((m) => !seen.has(mediaKey(m.url, m.sha256)));
  const images = extra.filter((m) => !imetaIsVideo(m) && imetaIsImage(m));
  const videos = extra.filter((m) => imetaIsVideo(m) || (!m.mime && isVideoUrl(m.url)));
  for (const m of images) {
    seen.add(mediaKey(m.url, m.sha256));
    blocks.push({ kind: 'media', url: m.url, imeta: m, isVideo: false, galleryIndex: addToGallery(m.url) });
  }
  for (const m of videos) {
    if (seen.has(mediaKey(m.url, m.sha256))) continue;
    seen.add(mediaKey(m.url, m.sha256));
    blocks.push({ kind: 'media', url: m.url, imeta: m, isVideo: true });
  }
  return { blocks, gallery };
}
