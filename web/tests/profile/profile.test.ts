import { finalizeEvent, generateSecretKey, getPublicKey, nip19, type NostrEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import {
  addRejectedAward,
  buildBadges,
  definitionRequests,
  awardCoordinate,
  mergeAwards,
  missingAwardIds,
  parseCoordinate,
  type BadgeRef,
  parseProfileBadges,
  removeBadgeTags,
} from '../../src/profile/badges';
import {
  aboutTokens,
  bannerHeightLabel,
  cardWebsite,
  measuredBannerPct,
  formatBytes,
  largeImageNotice,
  type ImageField,
  type SizeSetting,
  formerNames,
  formFromMetadata,
  overlayProfile,
  profileFormSchema,
  seenDates,
  shortNpub,
  viewWebsite,
} from '../../src/profile/profileText';

const issuerSk = generateSecretKey();
const issuer = getPublicKey(issuerSk);
const A = (d: string) => `30009:${issuer}:${d}`;

describe('badge list parsing', () => {
  it('reads "a" tags in order, with the "e" right after, once each', () => {
    const tags = [['d', 'profile'], ['a', A('x')], ['e', 'award-x'], ['a', A('y:with:colons')], ['a', '30008:foo:bar'], ['e', 'stray'], ['a', A('x')], ['a', A('z')], ['e', 'award-z']];
    expect(parseProfileBadges({ tags })).toEqual([
      { coordinate: A('x'), awardId: 'award-x' },
      { coordinate: A('y:with:colons') },
      { coordinate: A('z'), awardId: 'award-z' },
    ]);
    expect(parseCoordinate(A('y:with:colons'))).toEqual({ issuer, d: 'y:with:colons' });
    expect(parseCoordinate('30009:nothex:d')).toBeNull();
  });

  describe('awards: only the issuer in the coordinate can award a badge', () => {
    const person = 'b'.repeat(64);
    const forgerSk = generateSecretKey();
    const forger = getPublicKey(forgerSk);
    const award = (d: string, id: string, sk = issuerSk, p = person) => ({ ...finalizeEvent({ kind: 8, created_at: 1, tags: [['a', A(d)], ['p', p]], content: '' }, sk), id });
    const real = [award('x', 'a1'), award('new', 'a2'), award('new', 'a3'), award('gone', 'a4')];
    it.each<[string, BadgeRef[], NostrEvent[], BadgeRef[]]>([
      ['a listed badge with its real award, then the unlisted awards once; hidden left out', [{ coordinate: A('x'), awardId: 'a1' }], real, [{ coordinate: A('x'), awardId: 'a1' }, { coordinate: A('new'), awardId: 'a2' }]],
      ['a listed badge whose award was not found', [{ coordinate: A('x'), awardId: 'ax' }], [], []],
      ['a listed badge without an award', [{ coordinate: A('x') }], [], []],
      ['a listed badge whose award was signed by someone else', [{ coordinate: A('x'), awardId: 'f1' }], [award('x', 'f1', forgerSk)], []],
      ['a listed badge whose award is for another badge', [{ coordinate: A('x'), awardId: 'a2' }], [award('new', 'a2')], [{ coordinate: A('new'), awardId: 'a2' }]],
      ['a listed badge whose award names someone else', [{ coordinate: A('x'), awardId: 'o1' }], [award('x', 'o1', issuerSk, 'c'.repeat(64))], []],
      ['an unlisted award signed by a forger', [], [award('x', 'f2', forgerSk)], []],
    ])('%s', (_name, list, awards, expected) => {
      expect(mergeAwards(list, awards, person, new Set(['a4']))).toEqual(expected);
    });

    it('a forged award "from" the issuer gives no badge; listed awards not yet read are asked for by id', () => {
      expect(awardCoordinate(award('x', 'f3', forgerSk), person)).toBeNull();
      expect(awardCoordinate(award('x', 'a9'), person)).toBe(A('x'));
      expect(forger).not.toBe(issuer);
      const id = (c: string) => c.repeat(64);
      expect(missingAwardIds([{ coordinate: A('x'), awardId: id('1') }, { coordinate: A('y'), awardId: id('2') }, { coordinate: A('z'), awardId: 'junk' }, { coordinate: A('w') }], [{ id: id('1') }])).toEqual([id('2')]);
    });
  });

  it('groups definition requests per issuer and names badges', () => {
    const other = 'c'.repeat(64);
    const refs = [{ coordinate: A('x') }, { coordinate: A('y') }, { coordinate: `30009:${other}:z` }, { coordinate: A('x') }];
    expect([...definitionRequests(refs)]).toEqual([[issuer, ['x', 'y']], [other, ['z']]]);
    const def = finalizeEvent({ kind: 30009, created_at: 2, tags: [['d', 'x'], ['name', 'Early'], ['description', 'First 100'], ['image', 'https://img.example.com/b.png']], content: '' }, issuerSk);
    const noName = finalizeEvent({ kind: 30009, created_at: 2, tags: [['d', 'y']], content: '' }, issuerSk);
    const badges = buildBadges(refs.slice(0, 3), [def, noName]);
    expect(badges.map((b) => [b.name, b.description, b.image])).toEqual([
      ['Early', 'First 100', 'https://img.example.com/b.png'],
      ['y', '', ''],
      ['Badge', '', ''],
    ]);
  });

  it('removes one badge with its award and keeps the rest', () => {
    expect(removeBadgeTags([['a', A('x')], ['e', 'ax'], ['a', A('y')], ['e', 'ay']], A('x'))).toEqual([['d', 'profile'], ['a', A('y')], ['e', 'ay']]);
    expect(removeBadgeTags([['d', 'profile'], ['a', A('x')], ['a', A('y')]], A('x'))).toEqual([['d', 'profile'], ['a', A('y')]]);
  });

  it('keeps the last 1,000 hidden awards', () => {
    let list: string[] = [];
    for (let i = 0; i < 1_005; i++) list = addRejectedAward(list, `id${i}`);
    list = addRejectedAward(list, 'id10');
    expect(list.length).toBe(1_000);
    expect(list[0]).toBe('id5');
    expect(list.at(-1)).toBe('id10');
  });
});

describe('profile texts', () => {
  const pk = 'f'.repeat(64);
  it('shortens npubs', () => {
    const npub = nip19.npubEncode(pk);
    expect(shortNpub(pk, 16)).toBe(`${npub.slice(0, 16)}...${npub.slice(-8)}`);
    expect(shortNpub(pk, 12)).toBe(`${npub.slice(0, 12)}...${npub.slice(-8)}`);
  });

  it.each<[string, ReturnType<typeof viewWebsite>]>([
    ['https://example.com/', { href: 'https://example.com/', label: 'example.com' }],
    ['https://example.com/a/b/', { href: 'https://example.com/a/b/', label: 'example.com/a/b' }],
    [`https://example.com/${'x'.repeat(40)}`, { href: `https://example.com/${'x'.repeat(40)}`, label: 'example.com' }],
    ['javascript:alert(1)', null],
    ['not a url but a long text here, longer than thirty-seven', { href: null, label: 'not a url but a long text here, longe...' }],
  ])('view website %s', (text, out) => {
    expect(viewWebsite(text)).toEqual(out);
  });

  it('cuts card lines at 30', () => {
    expect(cardWebsite('https://example.com/abcdefghijklmnopqrstuvwxyz')?.label).toBe('example.com/abcdefghijklmno...');
    expect(cardWebsite('https://example.com/short')?.label).toBe('example.com/short');
    expect(cardWebsite('ftp://example.com/')).toBeNull();
  });

  it('former names leave out the current ones', () => {
    const h = [{ name: 'Alice', firstSeen: 1, lastSeen: 2 }, { name: 'al', firstSeen: 0, lastSeen: 0 }, { name: 'Old', firstSeen: 0, lastSeen: 0 }];
    expect(formerNames(h, { display_name: 'Alice', name: 'al' }).map((e) => e.name)).toEqual(['Old']);
    expect(formerNames([h[0]!], { display_name: 'Alice' })).toEqual([]);
  });

  it.each<[number, number, string]>([
    [0, 0, 'date unknown'],
    [1_700_000_000, 0, 'seen Nov 14, 2023'],
    [1_700_000_000, 1_700_000_100, 'seen Nov 14, 2023'],
    [1_600_000_000, 1_700_000_000, 'Sep 13, 2020 – Nov 14, 2023'],
  ])('dates %d %d', (firstSeen, lastSeen, text) => {
    expect(seenDates({ name: 'x', firstSeen, lastSeen })).toBe(text);
  });

  it('links Nostr codes and hashtags in about text', () => {
    const npub = nip19.npubEncode(pk);
    expect(aboutTokens(`hi nostr:${npub} and ${npub}x #nostr a#b ##c #1no`)).toEqual([
      { type: 'text', text: 'hi ' },
      { type: 'nostr', code: npub, text: `nostr:${npub}` },
      { type: 'text', text: ` and ${npub}x ` },
      { type: 'hashtag', tag: 'nostr', text: '#nostr' },
      { type: 'text', text: ' a#b ##c #1no' },
    ]);
  });

  it.each<[string, string[]]>([
    ['#café and #東京 and #Ελλάδα', ['café', '東京', 'Ελλάδα']],
    ['#नमस्ते', ['नमस्ते']],
    ['über#tag é#x', []],
    [`#${'ß'.repeat(60)}`, ['ß'.repeat(50)]],
  ])('hashtags in any script: %s', (text, tags) => {
    expect(aboutTokens(text).flatMap((t) => (t.type === 'hashtag' ? [t.tag] : []))).toEqual(tags);
  });

  it.each<[number, string]>([
    [512, '512 B'],
    [2_048, '2 KB'],
    [2 * 1024 * 1024, '2.0 MB'],
    [1_572_864, '1.5 MB'],
  ])('bytes %d', (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe('banner height', () => {
  it.each<[number, number, number, string]>([
    [0, 1500, 500, 'Auto (33%)'],
    [0, 0, 0, 'Auto'],
    [40, 1500, 500, '40%'],
    [0, 1000, 1000, 'Auto (100%)'],
  ])('set %d, image %d×%d → %s', (set, w, h, text) => {
    expect(bannerHeightLabel(set, measuredBannerPct(w, h))).toBe(text);
  });
});

describe('the profile form', () => {
  const valid = formFromMetadata({ name: 'al', website: 'https://a.example.com', lud16: 'al@pay.example.com', nip05: '_@example.com' });
  it.each<[Partial<Record<string, unknown>>, string | null]>([
    [{}, null],
    [{ picture: 'ftp://x' }, 'picture'],
    [{ website: 'example.com' }, 'website'],
    [{ banner: 'javascript:alert(1)' }, 'banner'],
    [{ nip05: 'no-at-sign' }, 'nip05'],
    [{ lud16: 'al@nodot' }, 'lud16'],
    [{ name: 'x'.repeat(51), about: 'y'.repeat(5_000), display_name: 'z'.repeat(200) }, null],
    [{ website: '' }, null],
  ])('%j', (change, badField) => {
    const result = profileFormSchema(valid).safeParse({ ...valid, ...change });
    expect(result.success ? null : String(result.error.issues[0]?.path[0])).toBe(badField);
  });

  it('a value loaded from a profile made elsewhere does not block saving; an edit to it is checked', () => {
    const elsewhere = formFromMetadata({ name: 'al', website: 'example.com', nip05: 'al', picture: 'ipfs://abc' });
    const schema = profileFormSchema(elsewhere);
    expect(schema.safeParse({ ...elsewhere, name: 'Al' }).success).toBe(true);
    const edited = schema.safeParse({ ...elsewhere, website: 'example.org' });
    expect(edited.success ? null : String(edited.error.issues[0]?.path[0])).toBe('website');
  });

  it('fills missing fields as empty and bot as false', () => {
    expect(formFromMetadata({ name: 7, bot: 'yes' })).toMatchObject({ name: '', bot: false, about: '' });
  });

  it('overlays only changed fields; clearing the website removes it, unknown fields stay', () => {
    const current = { name: 'al', website: 'https://a.example.com', lud06: 'lnurl1xyz', about: 'newer about from another app', custom: 1 };
    const initial = formFromMetadata({ name: 'al', website: 'https://a.example.com', about: 'stale about' });
    const form = { ...initial, website: '', display_name: ' Al ' };
    expect(overlayProfile(current, initial, form)).toEqual({ name: 'al', lud06: 'lnurl1xyz', about: 'newer about from another app', custom: 1, display_name: 'Al' });
  });
});

describe('large images', () => {
  const MiB = 1024 * 1024;
  it.each<[ImageField, number, SizeSetting, boolean | null]>([
    ['avatar', 1.5 * MiB, 'large', null],
    ['avatar', 2 * MiB, 'default', true],
    ['avatar', 2 * MiB, 'large', true],
    ['avatar', 2 * MiB, 'none', false],
    ['banner', 4 * MiB, 'small', null],
    ['banner', 5 * MiB, 'large', true],
    ['banner', 5 * MiB, 'none', false],
  ])('%s of %d bytes with the cap %s', (field, size, setting, blocked) => {
    const notice = largeImageNotice(field, size, setting);
    if (blocked === null) {
      expect(notice).toBeNull();
      return;
    }
    expect(notice?.title).toBe(`Large ${field} image`);
    expect(notice?.lines[0]).toBe(`This image is ${formatBytes(size)} (recommended max: ${field === 'avatar' ? '1.5 MB' : '4.5 MB'}).`);
    expect(notice?.lines[2]?.includes('including sorvalines at your current size limit settings')).toBe(blocked);
  });
});
