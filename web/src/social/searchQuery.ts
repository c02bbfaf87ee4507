// The search language: the search tab record, the tokenizer, AND/OR groups
// with parentheses, the word rules and modifiers, and dates. Parsing turns a
// query into branches (alternatives); compiling them into filters is
// searchCompile.ts.

export interface SearchRecord {
  id: string;
  input: string;
  query: string;
  scope: 'global' | 'follows';
  by: string;
  mentions: string;
  since: string;
  until: string;
  showAdvanced: boolean;
  includeDismissed: boolean;
}

export function newSearchRecord(now = Date.now(), random = Math.random): SearchRecord {
  let tail = '';
  for (let i = 0; i < 4; i++) tail += Math.floor(random() * 36).toString(36);
  return {
    id: now.toString(36) + tail,
    input: '',
    query: '',
    scope: 'global',
    by: '',
    mentions: '',
    since: '',
    until: '',
    showAdvanced: false,
    includeDismissed: false,
  };
}

export const searchTabKey = (r: Pick<SearchRecord, 'id'>) => `search:${r.id}`;

export function searchTabLabel(r: Pick<SearchRecord, 'query' | 'input'>): string {
  return (r.query || r.input).slice(0, 24) || 'Search';
}

/** The submitted text with the advanced fields that are not blank. */
export function searchQueryText(r: Pick<SearchRecord, 'query' | 'by' | 'mentions' | 'since' | 'until'>): string {
  const parts = [r.query.trim()];
  for (const field of ['by', 'mentions', 'since', 'until'] as const) {
    if (r[field].trim()) parts.push(`${field}:${r[field].trim()}`);
  }
  return parts.filter(Boolean).join(' ');
}

// ---- tokens ----

export type Token =
  | { type: 'word'; value: string }
  | { type: 'quoted'; value: string }
  | { type: 'open' }
  | { type: 'close' }
  | { type: 'or' };

export function tokenize(text: string): { tokens: Token[]; errors: string[] } {
  const tokens: Token[] = [];
  const errors: string[] = [];
  let i = 0;
  while (i < text.length) {
    const ch = text[i] as string;
    if (/\s/.test(ch)) {
      i++;
    } else if (ch === '(') {
      tokens.push({ type: 'open' });
      i++;
    } else if (ch === ')') {
      tokens.push({ type: 'close' });
      i++;
    } else if (ch === '"') {
      let value = '';
      let closed = false;
      i++;
      while (i < text.length) {
        const c = text[i] as string;
        if (c === '\\' && i + 1 < text.length) {
          value += text[i + 1];
          i += 2;
        } else if (c === '"') {
          closed = true;
          i++;
          break;
        } else {
          value += c;
          i++;
        }
      }
      if (!closed) errors.push('Unclosed quote');
      tokens.push({ type: 'quoted', value });
    } else {
      let value = '';
      while (i < text.length && !/[\s()"]/.test(text[i] as string)) value += text[i++];
      tokens.push(value.toLowerCase() === 'or' ? { type: 'or' } : { type: 'word', value });
    }
  }
  return { tokens, errors };
}

// ---- branches ----

export interface Branch {
  text: string;
  by: string[];
  mentions: string[];
  ids: string[];
  addrs: string[];
  hashtags: string[];
  /** Absent: no kinds given; empty: the kinds given cannot all hold. */
  kinds?: number[];
  since?: number;
  until?: number;
}

export const emptyBranch = (): Branch => ({ text: '', by: [], mentions: [], ids: [], addrs: [], hashtags: [] });

const union = (a: string[], b: string[]) => [...new Set([...a, ...b])];

export function mergeBranches(a: Branch, b: Branch): Branch {
  const out: Branch = {
    text: [a.text, b.text].filter(Boolean).join(' '),
    by: [...a.by, ...b.by],
    mentions: [...a.mentions, ...b.mentions],
    ids: union(a.ids, b.ids),
    addrs: union(a.addrs, b.addrs),
    hashtags: union(a.hashtags, b.hashtags),
  };
  if (a.kinds && b.kinds) out.kinds = a.kinds.filter((k) => b.kinds?.includes(k));
  else if (a.kinds || b.kinds) out.kinds = [...((a.kinds ?? b.kinds) as number[])];
  const since = a.since === undefined ? b.since : b.since === undefined ? a.since : Math.max(a.since, b.since);
  const until = a.until === undefined ? b.until : b.until === undefined ? a.until : Math.min(a.until, b.until);
  if (since !== undefined) out.since = since;
  if (until !== undefined) out.until = until;
  return out;
}

export function hasCriterion(b: Branch): boolean {
  return (
    b.text !== '' ||
    b.by.length > 0 ||
    b.mentions.length > 0 ||
    b.ids.length > 0 ||
    b.addrs.length > 0 ||
    b.hashtags.length > 0 ||
    b.kinds !== undefined ||
    b.since !== undefined ||
    b.until !== undefined
  );
}

// ---- tables ----

const IS_ENTRIES: Array<[string[], number[]]> = [
  [['note', 'notes', 'tweet', 'tweets', 'post', 'posts'], [1]],
  [['article', 'articles', 'blogpost', 'longform'], [30023]],
  [['highlight', 'highlights'], [9802]],
  [['repost', 'reposts'], [6, 16]],
  [['reaction', 'reactions'], [7]],
  [['video', 'videos'], [21, 22, 34235, 34236]],
  [['image', 'images', 'picture', 'pictures'], [20, 1063]],
  [['profile', 'profiles'], [0]],
  [['contacts'], [3]],
  [['mute'], [10000]],
  [['listing', 'listings'], [30402]],
  [['podcast'], [54]],
  [['live'], [30311]],
  [['bookmark'], [39701]],
  [['emoji'], [30030]],
  [['git'], [1617, 1618, 1619, 1621, 1630, 1631, 1632, 1633, 30617, 30618]],
];
export const IS_KINDS: ReadonlyMap<string, readonly number[]> = new Map(
  IS_ENTRIES.flatMap(([names, kinds]) => names.map((n) => [n, kinds] as const)),
);

const IMAGE_EXT = ['.png', '.jpg', '.jpeg', '.gif', '.webp', '.avif', '.svg'];
const VIDEO_EXT = ['.mp4', '.webm', '.mov', '.m4v', '.ogv'];
export const HAS_EXTENSIONS: ReadonlyMap<string, readonly string[]> = new Map([
  ['image', IMAGE_EXT],
  ['images', IMAGE_EXT],
  ['video', VIDEO_EXT],
  ['videos', VIDEO_EXT],
  ['gif', ['.gif']],
  ['gifs', ['.gif']],
  ['audio', ['.mp3', '.ogg', '.wav', '.m4a', '.flac']],
]);

const YOUTUBE = ['youtube.com', 'youtu.be'];
const GITHUB = ['github.com'];
const HN = ['news.ycombinator.com'];
const X = ['x.com', 'twitter.com'];
export const SITE_DOMAINS: ReadonlyMap<string, readonly string[]> = new Map([
  ['yt', YOUTUBE],
  ['youtube', YOUTUBE],
  ['gh', GITHUB],
  ['github', GITHUB],
  ['git', GITHUB],
  ['hn', HN],
  ['hackernews', HN],
  ['nostr', ['njump.me']],
  ['x', X],
  ['twitter', X],
]);

export const FIELDS = [
  'by', 'from', 'mentions', 'mention', 'id', 'ids', 'event', 'addr', 'naddr',
  'kind', 'kinds', 'is', 'has', 'site', 'since', 'until',
] as const;
type Field = (typeof FIELDS)[number];

// ---- dates ----

function daysInMonth(year: number, month0: number): number {
  return new Date(Date.UTC(year, month0 + 1, 0)).getUTCDate();
}

/** A date "YYYY-MM-DD" (midnight UTC) or an age "<n>h|d|w|m|y" before `nowMs`, in Unix seconds; null when invalid. */
export function parseSearchDate(value: string, nowMs: number): number | null {
  const v = value.trim();
  const day = /^(\d{4})-(\d{2})-(\d{2})$/.exec(v);
  if (day) {
    const [y, m, d] = [Number(day[1]), Number(day[2]), Number(day[3])];
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m - 1)) return null;
    return Date.UTC(y, m - 1, d) / 1000;
  }
  const age = /^(\d+)([hdwmy])$/.exec(v);
  if (!age) return null;
  const n = Number(age[1]);
  const unit = age[2];
  if (unit === 'h' || unit === 'd' || unit === 'w') {
    const hours = unit === 'h' ? n : unit === 'd' ? n * 24 : n * 24 * 7;
    return Math.floor((nowMs - hours * 3_600_000) / 1000);
  }
  const now = new Date(nowMs);
  const months = unit === 'm' ? n : n * 12;
  const total = now.getUTCFullYear() * 12 + now.getUTCMonth() - months;
  const year = Math.floor(total / 12);
  const month0 = total - year * 12;
  const date = Math.min(now.getUTCDate(), daysInMonth(year, month0));
  const ms = Date.UTC(year, month0, date, now.getUTCHours(), now.getUTCMinutes(), now.getUTCSeconds(), now.getUTCMilliseconds());
  return Math.floor(ms / 1000);
}

// ---- words ----

export const NSEC_REFUSAL = 'Refusing to search a private key (nsec)';
const BECH32_BODY = '[02-9ac-hj-np-z]{6,}';
const WHOLE_ID = new RegExp(`^(?:nostr:)?((?:note|nevent|npub|nprofile|naddr|nsec)1${BECH32_BODY})$`, 'i');
const INNER_ID = new RegExp(`((?:note|nevent|npub|nprofile|naddr|nsec)1${BECH32_BODY})`, 'i');
const HEX64 = /^[0-9a-f]{64}$/i;

/** True when the text carries anything that may be a secret key. */
export function containsNsec(text: string): boolean {
  return /nsec1/i.test(text);
}

function identifierBranch(id: string, errors: string[]): Branch[] {
  const lower = id.toLowerCase();
  const b = emptyBranch();
  if (lower.startsWith('nsec1')) {
    errors.push(NSEC_REFUSAL);
  } else if (lower.startsWith('note1') || lower.startsWith('nevent1')) {
    b.ids.push(lower);
  } else if (lower.startsWith('naddr1')) {
    b.addrs.push(lower);
  } else {
    b.by.push(lower);
  }
  return [b];
}

function fieldBranches(field: Field, values: string[], nowMs: number, errors: string[]): Branch[] {
  if (!values.length) {
    errors.push(`Empty value for ${field}:`);
    return [emptyBranch()];
  }
  const b = emptyBranch();
  switch (field) {
    case 'by':
    case 'from':
      b.by.push(...values);
      return [b];
    case 'mentions':
    case 'mention':
      b.mentions.push(...values);
      return [b];
    case 'id':
    case 'ids':
    case 'event':
      b.ids.push(...values);
      return [b];
    case 'addr':
    case 'naddr':
      b.addrs.push(...values);
      return [b];
    case 'kind':
    case 'kinds': {
      const kinds = values.filter((v) => /^\d+$/.test(v) && Number(v) <= 65535).map(Number);
      if (!kinds.length) {
        errors.push(`Invalid kind: ${values.join(',')}`);
        return [b];
      }
      b.kinds = [...new Set(kinds)];
      return [b];
    }
    case 'is': {
      const kinds: number[] = [];
      for (const v of values) {
        const found = IS_KINDS.get(v.toLowerCase());
        if (found) kinds.push(...found);
        else errors.push(`Unknown is:${v}`);
      }
      if (kinds.length) b.kinds = [...new Set(kinds)];
      return [b];
    }
    case 'has': {
      const out: Branch[] = [];
      for (const v of values) {
        const exts = HAS_EXTENSIONS.get(v.toLowerCase());
        if (!exts) errors.push(`Unknown has:${v}`);
        else for (const ext of exts) out.push({ ...emptyBranch(), text: ext });
      }
      return out.length ? out : [b];
    }
    case 'site': {
      const out: Branch[] = [];
      for (const v of values) {
        const domains = SITE_DOMAINS.get(v.toLowerCase()) ?? [v];
        for (const d of domains) out.push({ ...emptyBranch(), text: d });
      }
      return out;
    }
    case 'since':
    case 'until': {
      const value = values[0] as string;
      const at = parseSearchDate(value, nowMs);
      if (at === null) errors.push(`Invalid ${field}: ${value}`);
      else b[field] = at;
      return [b];
    }
  }
}

// ---- grammar ----

export interface ParsedQuery {
  branches: Branch[];
  errors: string[];
}

class Parser {
  pos = 0;
  constructor(
    private readonly tokens: Token[],
    private readonly nowMs: number,
    readonly errors: string[],
  ) {}

  peek(): Token | undefined {
    return this.tokens[this.pos];
  }

  expression(): Branch[] {
    let out = this.andGroup();
    while (this.peek()?.type === 'or') {
      this.pos++;
      out = [...out, ...this.andGroup()];
    }
    return out;
  }

  andGroup(): Branch[] {
    let out: Branch[] = [emptyBranch()];
    let any = false;
    for (let t = this.peek(); t && t.type !== 'or' && t.type !== 'close'; t = this.peek()) {
      const factor = this.factor();
      const next: Branch[] = [];
      for (const a of out) for (const b of factor) next.push(mergeBranches(a, b));
      out = next;
      any = true;
    }
    return any ? out : [];
  }

  factor(): Branch[] {
    const t = this.tokens[this.pos++] as Token;
    if (t.type === 'open') {
      const inner = this.expression();
      if (this.peek()?.type === 'close') this.pos++;
      else this.errors.push('Missing )');
      return inner.length ? inner : [emptyBranch()];
    }
    if (t.type === 'quoted') return [{ ...emptyBranch(), text: t.value }];
    if (t.type === 'word') return this.word(t.value);
    return [emptyBranch()];
  }

  word(w: string): Branch[] {
    if (w.startsWith('#') && w.length > 1) return [{ ...emptyBranch(), hashtags: [w.slice(1).toLowerCase()] }];
    const whole = WHOLE_ID.exec(w);
    if (whole) return identifierBranch(whole[1] as string, this.errors);
    if (HEX64.test(w)) {
      const key = w.toLowerCase();
      return [
        { ...emptyBranch(), ids: [key] },
        { ...emptyBranch(), by: [key] },
      ];
    }
    const colon = w.indexOf(':');
    if (colon > 0) {
      const field = w.slice(0, colon).toLowerCase();
      if ((FIELDS as readonly string[]).includes(field)) {
        const raw = w.slice(colon + 1);
        let values: string[];
        if (raw === '' && this.peek()?.type === 'open') {
          this.pos++;
          values = [];
          let closed = false;
          for (let t = this.peek(); t; t = this.peek()) {
            this.pos++;
            if (t.type === 'close') {
              closed = true;
              break;
            }
            if (t.type === 'word' || t.type === 'quoted') {
              const v = t.value.trim();
              if (v) values.push(v);
            }
          }
          if (!closed) this.errors.push('Missing )');
        } else {
          values = raw.split(',').map((v) => v.trim()).filter(Boolean);
        }
        return fieldBranches(field as Field, values, this.nowMs, this.errors);
      }
    }
    const inner = INNER_ID.exec(w);
    if (inner) return identifierBranch(inner[1] as string, this.errors);
    if (colon > 0) {
      this.errors.push(`Unknown modifier: ${w.slice(0, colon)}:`);
      return [emptyBranch()];
    }
    return [{ ...emptyBranch(), text: w }];
  }
}

/** Parses a query into branches (alternatives) and syntax errors. */
export function parseSearch(text: string, nowMs = Date.now()): ParsedQuery {
  const { tokens, errors } = tokenize(text);
  const parser = new Parser(tokens, nowMs, errors);
  let branches: Branch[] = [];
  while (parser.pos < tokens.length) {
    branches = [...branches, ...parser.expression()];
    // A stray ")" at the top level ends nothing: step over it.
    if (parser.peek()?.type === 'close') parser.pos++;
    else if (parser.peek()?.type === 'or') parser.pos++;
  }
  return { branches: branches.filter(hasCriterion), errors };
}
