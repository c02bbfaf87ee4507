// The set builder of the "Emoji Sets" dialog: the list of sets, favourites,
// public sets to browse, and the editor of one set.
import { useState } from 'react';
import { useQuery } from '@tanstack/react-query';
import type { NostrEvent } from '@nostrify/types';
import { ArrowDown, ArrowUp, Trash2 } from 'lucide-react';
import { nip19 } from 'nostr-tools';
import { PUBLISH_PROXY_REFUSAL, checkedSigner, useNostr } from '../../relay';
import { uploadMedia, uploadServers } from '../../compose';
import { readFavorites, topFavorites, useMediaSettings } from '../../cards';
import { toast } from '../../ui/notices';
import { Button, TextInput } from '../../ui/input';
import { useEmojiSets } from '../../social/useEmojiCollection';
import { EMOJI_IMAGE_BASE, BUILT_IN_PUBKEY } from '../../social/emoji/builtIn';
import { LIST_UNCONFIRMED, readNewestList, readNewestSet, SET_CHANGED_ELSEWHERE, SET_UNCONFIRMED } from '../../social/emoji/confirmedRead';
import { AddToSetMenu, emojiDisplayUrl } from './PackGrid';
import {
  browseSets,
  cleanShortcode,
  emptiedSetTemplate,
  HTTPS_ONLY,
  isGifUrl,
  isHttpsUrl,
  listWithAddress,
  listWithoutAddress,
  newSetD,
  setAddress,
  setEventTemplate,
  standardEmojiItem,
  uploadShortcode,
  type EmojiItem,
  type EmojiPack,
  type Template,
} from '../../social/emoji/sets';
import { errorText } from '../../bridge';

const STANDARD_CATEGORIES: ReadonlyArray<readonly [string, string]> = [
  ['Smileys', '😀😁😂🤣😊😍😘😎🤔😐😮😢😭😡🥳😴'],
  ['Gestures', '👍👎👏🙏👋👌✌️🤙💪✊🤝'],
  ['Hearts', '❤️🧡💛💚💙💜🖤🤍'],
  ['Objects', '🔥✨⚡💯🎉💡🚀⭐🌙☕'],
];

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function withRetry<T>(run: () => Promise<T>, ms: number, warning: string): Promise<T> {
  try {
    return await run();
  } catch (err) {
    // A newer version elsewhere stays newer: trying again cannot help.
    if (err instanceof Error && err.message === SET_CHANGED_ELSEWHERE) throw err;
    console.warn(warning, err);
    await wait(ms);
    return run();
  }
}

type View = { kind: 'list' } | { kind: 'favourites' } | { kind: 'browse'; back: 'list' | 'edit' } | { kind: 'edit' };

interface Draft {
  dTag: string;
  name: string;
  emojis: EmojiItem[];
  isNew: boolean;
  /** The time of the version this draft was opened from (an existing set). */
  baseCreatedAt?: number;
}

function Img({ url, big }: { url: string; big?: boolean }) {
  const src = emojiDisplayUrl(url);
  return src ? <img src={src} alt="" className={big ? 'size-10 object-contain' : 'size-6 object-contain'} loading="lazy" /> : <span className="text-muted">?</span>;
}

export default function EmojiSetEditor() {
  const { pool, user, publish } = useNostr();
  const [favouriteStore] = useState(readFavorites);
  const favourites = topFavorites(favouriteStore);
  const favouriteCount = Object.keys(favouriteStore).length;
  const { sets, followedAddressSet, refresh } = useEmojiSets();
  const [view, setView] = useState<View>({ kind: 'list' });
  const [draft, setDraft] = useState<Draft | null>(null);
  const [deleting, setDeleting] = useState<EmojiPack | null>(null);
  const [filter, setFilter] = useState('');
  const [panel, setPanel] = useState<null | 'emoji' | 'sets'>(null);
  const [shortcode, setShortcode] = useState('');
  const [url, setUrl] = useState('');
  const [uploading, setUploading] = useState<string | null>(null);
  const media = useMediaSettings();
  const pubkey = user?.pubkey ?? null;

  const fail = (title: string, err: unknown) => toast({ title, description: errorText(err), variant: 'destructive' });

  /**
   * Publishes a set after confirming its newest version (new sets have none to
   * confirm); refused when that version is newer than the one the edit began from.
   */
  const publishSet = async (t: Template, d: string, isNew: boolean, baseCreatedAt?: number) => {
    if (!isNew && pubkey) {
      const newest = await readNewestSet(pool, pubkey, d);
      if (newest.status === 'unconfirmed') throw new Error(SET_UNCONFIRMED);
      if (newest.status === 'found' && baseCreatedAt !== undefined && newest.event.created_at > baseCreatedAt) {
        throw new Error(SET_CHANGED_ELSEWHERE);
      }
    }
    return publish(t);
  };

  /** Publishes the emoji list changed by `change`, over its confirmed newest version only. */
  const publishList = async (change: (base: NostrEvent | null) => Template) => {
    if (!pubkey) throw new Error('Log in to subscribe');
    const newest = await readNewestList(pool, pubkey);
    if (newest.status === 'unconfirmed') throw new Error(LIST_UNCONFIRMED);
    return publish(change(newest.status === 'found' ? newest.event : null));
  };

  const startEdit = (d: Draft) => {
    setDraft(d);
    setPanel(null);
    setView({ kind: 'edit' });
  };

  const browse = useQuery({
    queryKey: ['public-emoji-sets', filter],
    enabled: view.kind === 'browse',
    staleTime: 60_000,
    queryFn: async () => {
      const q = (filters: object[]) => pool.query(filters as never, { signal: AbortSignal.timeout(10_000) }).catch(() => [] as NostrEvent[]);
      const f = filter.trim();
      const events = f
        ? (await Promise.all([q([{ kinds: [30030], search: f, limit: 20 }]), q([{ kinds: [30030], '#d': [f], limit: 10 }])])).flat()
        : await q([{ kinds: [30030], limit: 40 }]);
      return browseSets(events.filter((e) => e.kind === 30030));
    },
  });

  // ---------------------------------------------------------------- list

  if (view.kind === 'list') {
    const listed = sets.filter((s) => s.pubkey !== BUILT_IN_PUBKEY);
    const removeSet = async (pack: EmojiPack) => {
      setDeleting(null);
      try {
        if (pack.pubkey === pubkey) {
          await publishSet(emptiedSetTemplate(pack.dTag), pack.dTag, false);
          toast({ title: 'Deleted' });
        } else {
          await publishList((base) => listWithoutAddress(base, setAddress(pack)));
          toast({ title: 'Removed from collection' });
        }
        refresh();
      } catch (err) {
        fail('Delete failed', err);
      }
    };
    return (
      <div className="grid gap-3 text-sm">
        <div className="flex items-center justify-between">
          <h3 className="font-semibold">Custom Emoji Sets</h3>
          <div className="flex gap-1">
            <Button size="sm" variant="outline" onClick={() => setView({ kind: 'browse', back: 'list' })}>
              Browse
            </Button>
            <Button size="sm" onClick={() => startEdit({ dTag: newSetD(), name: '', emojis: [], isNew: true })}>
              New Set
            </Button>
          </div>
        </div>
        <button type="button" className="grid gap-0.5 rounded-lg border border-border p-3 text-left hover:bg-surface-2" onClick={() => setView({ kind: 'favourites' })}>
          <span className="font-medium">Favorites</span>
          <span className="text-xs text-muted">{favouriteCount > 0 ? `${favouriteCount} frequently used` : 'Auto-tracked from usage'}</span>
          {favourites.length > 0 && <span className="font-emoji text-lg">{favourites.slice(0, 5).join(' ')}</span>}
        </button>
        {listed.length === 0 ? (
          <div className="grid gap-1 text-center text-muted">
            <p>No custom emoji sets yet.</p>
            <p className="text-xs">Create a set and upload images or GIFs, or browse public sets from other Nostr users.</p>
          </div>
        ) : (
          <ul className="grid gap-2">
            {listed.map((s) => {
              const own = s.pubkey === pubkey;
              return (
                <li key={setAddress(s)} className="grid gap-2 rounded-lg border border-border p-2">
                  <div className="flex items-center gap-2">
                    <button
                      type="button"
                      className="flex min-w-0 flex-1 items-center gap-2 text-left"
                      onClick={() =>
                        startEdit(own ? { dTag: s.dTag, name: s.name, emojis: [...s.emojis], isNew: false, ...(s.createdAt !== undefined ? { baseCreatedAt: s.createdAt } : {}) } : { dTag: newSetD(), name: `${s.name} (copy)`, emojis: [...s.emojis], isNew: true })
                      }
                    >
                      {s.emojis[0] && <Img url={s.emojis[0].url} />}
                      <span className="grid min-w-0">
                        <span className="truncate font-medium">{s.name}</span>
                        <span className="text-xs text-muted">
                          {own ? 'Your set' : 'Saved'} · {s.emojis.length} emojis
                        </span>
                      </span>
                    </button>
                    <Button size="icon" variant="ghost" aria-label={`Delete ${s.name}`} onClick={() => setDeleting(s)}>
                      <Trash2 />
                    </Button>
                  </div>
                  {deleting === s && (
                    <div className="grid gap-2 rounded-md bg-surface-2 p-2 text-xs">
                      <p>
                        {own
                          ? `You created "${s.name}". Deleting publishes an empty version of it, so it shows no emoji for you or for anyone subscribed to it.`
                          : `Remove "${s.name}" from your collection?`}
                      </p>
                      <div className="flex gap-2">
                        <Button size="sm" variant="destructive" onClick={() => void removeSet(s)}>
                          {own ? 'Delete from Nostr' : 'Remove'}
                        </Button>
                        <Button size="sm" variant="outline" onClick={() => setDeleting(null)}>
                          Cancel
                        </Button>
                      </div>
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </div>
    );
  }

  // ---------------------------------------------------------------- favourites

  if (view.kind === 'favourites') {
    return (
      <div className="grid gap-2 text-sm">
        <Button size="sm" variant="ghost" className="w-fit" onClick={() => setView({ kind: 'list' })}>
          ← Back
        </Button>
        <h3 className="font-semibold">Emoji Favorites</h3>
        <p className="text-xs text-muted">Your most-used emojis appear here automatically when you use them in posts.</p>
        {favourites.length === 0 ? (
          <p className="text-muted">No favorites yet. Use emojis in your posts and they'll appear here automatically.</p>
        ) : (
          <section className="grid gap-1" aria-label="Top used">
            <h4 className="text-xs font-medium">Top used ({favourites.length})</h4>
            <div className="grid grid-cols-8 gap-1 font-emoji text-2xl">
              {favourites.map((e) => (
                <span key={e} className="text-center">
                  {e}
                </span>
              ))}
            </div>
          </section>
        )}
      </div>
    );
  }

  // ---------------------------------------------------------------- browse

  if (view.kind === 'browse') {
    const subscribe = async (pack: EmojiPack) => {
      if (!pubkey) {
        toast({ title: 'Log in to subscribe' });
        return;
      }
      const address = setAddress(pack);
      if (followedAddressSet.has(address)) {
        toast({ title: 'Already subscribed' });
        return;
      }
      try {
        await withRetry(() => publishList((base) => listWithAddress(base, address)), 500, '[emojiSetEditor] first subscribe publish failed, retrying once:');
        toast({ title: `Subscribed to "${pack.name}"`, description: 'Added to your emoji sets as is.' });
        refresh();
      } catch (err) {
        fail('Subscribe failed', err);
      }
    };
    const saveCopy = async (pack: EmojiPack) => {
      if (pack.emojis.length === 0) {
        toast({ title: 'Nothing to save', description: 'That set has no emoji' });
        return;
      }
      try {
        await withRetry(() => publish(setEventTemplate(newSetD(), pack.name, pack.emojis)), 500, '[emojiSetEditor] first save publish failed, retrying once:');
        toast({ title: `Saved "${pack.name}" to your sets` });
        refresh();
        setView({ kind: 'list' });
      } catch (err) {
        fail('Save failed', err);
      }
    };
    const packs = browse.data ?? [];
    return (
      <div className="grid gap-2 text-sm">
        <Button size="sm" variant="ghost" className="w-fit" onClick={() => setView({ kind: view.back })}>
          ← Back
        </Button>
        <h3 className="font-semibold">Browse Public Emoji Sets</h3>
        <TextInput value={filter} placeholder="Filter by name or d-tag..." onChange={(e) => setFilter(e.target.value)} />
        {browse.isLoading ? (
          <p className="text-muted">Loading…</p>
        ) : packs.length === 0 ? (
          <p className="text-muted">{filter.trim() ? 'No sets found' : 'No public emoji sets found on your relays'}</p>
        ) : (
          <ul className="grid gap-2">
            {packs.map((p) => (
              <li key={setAddress(p)} className="grid gap-1 rounded-lg border border-border p-2">
                <span className="font-medium">{p.name}</span>
                <span className="text-xs text-muted">{nip19.npubEncode(p.pubkey).slice(0, 14)}…</span>
                <div className="flex flex-wrap items-center gap-1">
                  {p.emojis.slice(0, 12).map((e) => (
                    <Img key={`${e.shortcode}${e.url}`} url={e.url} />
                  ))}
                  {p.emojis.length > 12 && <span className="text-xs text-muted">+{p.emojis.length - 12}</span>}
                </div>
                <div className="flex gap-1">
                  {pubkey && p.pubkey !== pubkey && (
                    <Button size="sm" variant="outline" title="Add this set to yours as is — references the original author's set" onClick={() => void subscribe(p)}>
                      Subscribe
                    </Button>
                  )}
                  {view.back === 'edit' ? (
                    <Button size="sm" variant="outline" onClick={() => void saveCopy(p)}>
                      Save &amp; Customize
                    </Button>
                  ) : (
                    <Button size="sm" variant="outline" onClick={() => startEdit({ dTag: newSetD(), name: `${p.name} (copy)`, emojis: [...p.emojis], isNew: true })}>
                      Fork
                    </Button>
                  )}
                </div>
              </li>
            ))}
          </ul>
        )}
      </div>
    );
  }

  // ---------------------------------------------------------------- edit

  const d = draft as Draft;
  const update = (emojis: EmojiItem[]) => setDraft({ ...d, emojis });
  const addItem = (item: EmojiItem) => {
    if (d.emojis.some((e) => e.shortcode === item.shortcode)) return;
    update([...d.emojis, item]);
  };
  const rename = (i: number, typed: string) => {
    const next = cleanShortcode(typed);
    const cur = d.emojis[i];
    if (!cur || !next || next === cur.shortcode) return;
    if (d.emojis.some((e, j) => j !== i && e.shortcode === next)) {
      toast({ title: 'Duplicate shortcode', variant: 'destructive' });
      return;
    }
    update(d.emojis.map((e, j) => (j === i ? { ...e, shortcode: next } : e)));
  };
  const move = (i: number, by: number) => {
    const next = [...d.emojis];
    const [item] = next.splice(i, 1);
    if (item) next.splice(i + by, 0, item);
    update(next);
  };
  const addByAddress = () => {
    const code = cleanShortcode(shortcode);
    const u = url.trim();
    if (!code || !u) return;
    if (!isHttpsUrl(u)) {
      toast({ title: HTTPS_ONLY, variant: 'destructive' });
      return;
    }
    addItem({ shortcode: code, url: u });
    setShortcode('');
    setUrl('');
  };
  const upload = async (files: FileList | null) => {
    if (!files || files.length === 0) return;
    const list = [...files];
    const taken = new Set(d.emojis.map((e) => e.shortcode));
    const added: EmojiItem[] = [];
    let ok = 0;
    let refused = false;
    for (const [i, file] of list.entries()) {
      setUploading(`Uploading ${i}/${list.length}...`);
      try {
        const tags = await uploadMedia(file, { signer: user ? checkedSigner(user) : null, servers: uploadServers(media.blossomServers) });
        const fileUrl = tags.find((t) => t[0] === 'url')?.[1];
        if (!fileUrl) throw new Error('Upload response contained no url tag');
        const code = uploadShortcode(file.name, taken, Date.now());
        taken.add(code);
        added.push({ shortcode: code, url: fileUrl });
        ok++;
      } catch (err) {
        console.warn(`Upload failed for ${file.name}:`, err);
        if (err instanceof Error && err.message === PUBLISH_PROXY_REFUSAL) refused = true;
      }
    }
    setUploading(null);
    setDraft((cur) => (cur ? { ...cur, emojis: [...cur.emojis, ...added] } : cur));
    toast(
      ok > 0
        ? { title: `Uploaded ${ok}/${list.length} files` }
        : { title: 'All uploads failed', ...(refused ? { description: PUBLISH_PROXY_REFUSAL } : {}), variant: 'destructive' },
    );
  };
  const save = async () => {
    const name = d.name.trim();
    if (!name) return void toast({ title: 'Name required', description: 'Give your emoji set a name', variant: 'destructive' });
    if (d.emojis.length === 0) return void toast({ title: 'Empty set', description: 'Add at least one emoji', variant: 'destructive' });
    try {
      await withRetry(() => publishSet(setEventTemplate(d.dTag, name, d.emojis), d.dTag, d.isNew, d.baseCreatedAt), 1_500, '[emojiSetEditor] first save publish failed, retrying once:');
      toast({ title: 'Published', description: `"${name}" — ${d.emojis.length} emojis` });
      refresh();
      setView({ kind: 'list' });
    } catch (err) {
      fail('Save failed', err);
    }
  };
  const deleteSet = async () => {
    try {
      await publishSet(emptiedSetTemplate(d.dTag), d.dTag, false);
      toast({ title: 'Deleted' });
      refresh();
      setView({ kind: 'list' });
    } catch (err) {
      fail('Delete failed', err);
    }
  };
  const otherSets = sets.filter((s) => s.dTag !== d.dTag);
  return (
    <div className="grid gap-2 text-sm">
      <Button size="sm" variant="ghost" className="w-fit" onClick={() => setView({ kind: 'list' })}>
        ← Back
      </Button>
      <h3 className="font-semibold">{d.isNew ? 'New Emoji Set' : 'Edit Emoji Set'}</h3>
      <TextInput value={d.name} placeholder="Set name (e.g. Reaction GIFs, My Stickers)" onChange={(e) => setDraft({ ...d, name: e.target.value })} aria-label="Set name" />
      <span className="text-xs text-muted">{d.emojis.length} emojis</span>
      <ul className={d.emojis.length > 12 ? 'grid max-h-80 gap-1 overflow-y-auto' : 'grid gap-1'}>
        {d.emojis.map((e, i) => (
          <li key={`${e.shortcode}:${i}`} className="flex items-center gap-2">
            <Img url={e.url} big={isGifUrl(e.url)} />
            <input
              className="min-w-0 flex-1 bg-transparent text-xs"
              title="Click to rename"
              defaultValue={`:${e.shortcode}:`}
              onBlur={(ev) => rename(i, ev.target.value.replace(/^:|:$/g, ''))}
              aria-label={`Shortcode ${e.shortcode}`}
            />
            <AddToSetMenu emoji={e} excludeDTag={d.dTag} trigger={<Button size="sm" variant="ghost">Add to another set</Button>} />
            <Button size="icon" variant="ghost" aria-label="Move up" disabled={i === 0} onClick={() => move(i, -1)}>
              <ArrowUp />
            </Button>
            <Button size="icon" variant="ghost" aria-label="Move down" disabled={i === d.emojis.length - 1} onClick={() => move(i, 1)}>
              <ArrowDown />
            </Button>
            <Button size="icon" variant="ghost" aria-label="Remove" onClick={() => update(d.emojis.filter((_, j) => j !== i))}>
              <Trash2 />
            </Button>
          </li>
        ))}
      </ul>
      <div className="flex flex-wrap gap-1">
        <label className="inline-flex h-7 cursor-pointer items-center rounded-md border border-border px-2.5 text-xs">
          {uploading ?? 'Upload'}
          <input type="file" accept="image/*,.gif" multiple className="hidden" onChange={(e) => void upload(e.target.files)} />
        </label>
        <Button size="sm" variant="outline" onClick={() => setPanel(panel === 'emoji' ? null : 'emoji')}>
          Emoji
        </Button>
        {sets.length > 1 && (
          <Button size="sm" variant="outline" onClick={() => setPanel(panel === 'sets' ? null : 'sets')}>
            My Sets
          </Button>
        )}
        <Button size="sm" variant="outline" onClick={() => setView({ kind: 'browse', back: 'edit' })}>
          Browse
        </Button>
      </div>
      {panel === 'emoji' && (
        <div className="grid gap-1 rounded-md border border-border p-2">
          {STANDARD_CATEGORIES.map(([label, chars]) => (
            <div key={label} className="flex flex-wrap items-center gap-1">
              <span className="w-16 text-[11px] text-muted">{label}</span>
              {Array.from(new Intl.Segmenter().segment(chars), (s) => s.segment).map((c) => (
                <button key={c} type="button" className="text-lg" onClick={() => addItem(standardEmojiItem(c, EMOJI_IMAGE_BASE))}>
                  {c}
                </button>
              ))}
            </div>
          ))}
        </div>
      )}
      {panel === 'sets' && (
        <div className="grid gap-2 rounded-md border border-border p-2">
          {otherSets.length === 0 ? (
            <p className="text-xs text-muted">No other sets to pick from</p>
          ) : (
            otherSets.map((s) => (
              <div key={setAddress(s)} className="grid gap-1">
                <span className="text-xs font-medium">{s.name}</span>
                <div className="flex flex-wrap gap-1">
                  {s.emojis.map((e) => {
                    const inSet = d.emojis.some((x) => x.shortcode === e.shortcode);
                    return (
                      <button key={`${e.shortcode}${e.url}`} type="button" title={inSet ? 'Already in set' : `:${e.shortcode}:`} className={inSet ? 'opacity-40' : ''} onClick={() => !inSet && addItem(e)}>
                        <Img url={e.url} />
                      </button>
                    );
                  })}
                </div>
              </div>
            ))
          )}
        </div>
      )}
      <div className="flex gap-1">
        <TextInput className="w-28" value={shortcode} placeholder="shortcode" onChange={(e) => setShortcode(e.target.value)} aria-label="shortcode" />
        <TextInput value={url} placeholder="Paste image or GIF URL..." onChange={(e) => setUrl(e.target.value)} onKeyDown={(e) => e.key === 'Enter' && addByAddress()} aria-label="Image URL" />
      </div>
      <div className="flex justify-between gap-2 pt-1">
        {!d.isNew ? (
          <Button size="sm" variant="destructive" onClick={() => void deleteSet()}>
            Delete set
          </Button>
        ) : (
          <span />
        )}
        <Button size="sm" onClick={() => void save()}>
          {d.isNew ? 'Publish Set' : 'Save Changes'}
        </Button>
      </div>
    </div>
  );
}

