// Which script file each module of the page goes into, and a check after
// every build that the files came out as the rules say.
import { basename, extname } from 'node:path';
import type { Plugin } from 'vite';

// Chunk rules. Each of these page modules is the root of one script file
// named after it (src/bridge/hashCore.ts becomes /assets/hashCore.js); the
// entry is `index`.
const OWN_FILE_MODULES = [
  'NostrProvider',
  'hashCore',
  'idb',
  'cacheConfig',
  'rss',
  'AdvancedSettings',
  'useEmojiCollection',
  'ComposeDialog',
  'input',
  'ScanToZapDialog',
  'NIP19Page',
  'NotFound',
] as const;

// Source folders and files that go with one of those roots. Everything that
// no rule names (page modules and libraries alike) goes into the entry.
const SOURCE_RULES: ReadonlyArray<readonly [string, RegExp]> = [
  ['hashCore', /[\\/]src[\\/]bridge[\\/]/],
  ['input', /[\\/]src[\\/]ui[\\/]/],
  ['idb', /[\\/]src[\\/]storage[\\/]/],
  ['rss', /[\\/]src[\\/]notes[\\/]/],
  ['NostrProvider', /[\\/]src[\\/]relay[\\/]/],
  // Cloud backup travels with the relay layer; its screens (and the folder's
  // index, which also names them) are part of the entry.
  ['NostrProvider', /[\\/]src[\\/]backup[\\/](?!screens[\\/]|index\.ts$)/],
  ['NIP19Page', /[\\/]src[\\/]app[\\/]nip19Route\.ts$/],
  ['nostr', /[\\/]src[\\/]app[\\/]schemaConfig\.ts$/],
  ['AdvancedSettings', /[\\/]src[\\/]settings[\\/]advanced[\\/]/],
  ['useEmojiCollection', /[\\/]src[\\/]settings[\\/]emoji[\\/]/],
  // The user's emoji lists and the built-in set, read by the collection.
  ['useEmojiCollection', /[\\/]src[\\/]social[\\/]emoji[\\/]/],
  // The composer's emoji picker loads with the collection it shows.
  ['useEmojiCollection', /[\\/]src[\\/]compose[\\/]EmojiPicker\.tsx$/],
];

// Published libraries: five files of their own (with the bundler's runtime,
// six), and the few that travel inside one of the page's own files.
const nm = (names: string) => new RegExp(`[\\\\/]node_modules[\\\\/](${names})[\\\\/]`);
const LIBRARY_RULES: ReadonlyArray<readonly [string, RegExp]> = [
  ['react', nm('react')],
  ['react-dom', nm('react-dom|scheduler|radix-ui|@radix-ui|@floating-ui|react-remove-scroll[^/\\\\]*|aria-hidden|use-callback-ref|use-sidecar|react-style-singleton|tslib|get-nonce|detect-node-es')],
  ['markdown', nm('react-markdown|remark-[^/\\\\]+|micromark[^/\\\\]*|mdast-[^/\\\\]+|unist-[^/\\\\]+|hast-[^/\\\\]+|unified|vfile[^/\\\\]*|bail|trough|is-plain-obj|devlop|decode-named-character-reference|character-entities[^/\\\\]*|property-information|space-separated-tokens|comma-separated-tokens|zwitch|longest-streak|markdown-table|ccount|escape-string-regexp|html-url-attributes|estree-util-is-identifier-name|style-to-[^/\\\\]+|inline-style-parser|trim-lines|extend|@ungap[\\\\/]structured-clone')],
  ['nostr', nm('nostr-tools|@noble|@scure|@nostrify|zod|websocket-ts|lru-cache|@smithy[\\\\/][^/\\\\]+')],
  ['hls', nm('hls\\.js')],
  ['input', nm('lucide-react')],
  ['NostrProvider', nm('@tanstack[\\\\/]query-core|@tanstack[\\\\/]react-query')],
  ['ScanToZapDialog', nm('jsqr')],
];

/** The script file a module goes into (without ".js"). */
export function chunkOf(id: string): string {
  const file = id.split('?')[0] ?? id;
  for (const [name, test] of LIBRARY_RULES) if (test.test(file)) return name;
  if (/[\\/]web[\\/]src[\\/]/.test(file) && !/[\\/]node_modules[\\/]/.test(file)) {
    const base = basename(file, extname(file));
    if ((OWN_FILE_MODULES as readonly string[]).includes(base)) return base;
    for (const [name, test] of SOURCE_RULES) if (test.test(file)) return name;
  }
  return 'index';
}

/** Library files, named by the rules above, plus the bundler's runtime. */
export const LIBRARY_FILES = ['react', 'react-dom', 'markdown', 'nostr', 'hls', 'rolldown-runtime'] as const;

export interface BuiltChunk {
  fileName: string;
  imports: readonly string[];
}

/**
 * Problems with the built scripts: a file whose name no rule gives (the
 * bundler split something on its own), or two files that import each other
 * (their modules would no longer run in the written order).
 */
export function chunkProblems(chunks: readonly BuiltChunk[]): string[] {
  const problems: string[] = [];
  const allowed = new Set<string>(['index', ...OWN_FILE_MODULES, ...LIBRARY_FILES]);
  for (const c of chunks) {
    const m = /^assets\/([^/]+)\.js$/.exec(c.fileName);
    if (!m || !allowed.has(m[1] ?? '')) problems.push(`unexpected script file ${c.fileName}`);
  }
  const graph = new Map(chunks.map((c) => [c.fileName, c.imports] as const));
  const state = new Map<string, 'open' | 'done'>();
  const visit = (file: string, path: string[]): void => {
    if (state.get(file) === 'done') return;
    if (state.get(file) === 'open') {
      problems.push(`script files import each other: ${[...path.slice(path.indexOf(file)), file].join(' -> ')}`);
      return;
    }
    state.set(file, 'open');
    for (const next of graph.get(file) ?? []) visit(next, [...path, file]);
    state.set(file, 'done');
  };
  for (const c of chunks) visit(c.fileName, []);
  return problems;
}

export function chunkRulesPlugin(): Plugin {
  return {
    name: 'sorvalines-chunk-rules',
    apply: 'build',
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).flatMap((c) =>
        c.type === 'chunk' ? [{ fileName: c.fileName, imports: c.imports }] : [],
      );
      const problems = chunkProblems(chunks);
      if (problems.length > 0) this.error(problems.join('\n'));
    },
  };
}
