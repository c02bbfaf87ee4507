import { describe, expect, it } from 'vitest';
import { chunkOf, chunkProblems } from '../chunk-rules';

const web = '/work/x/web';

describe('chunk rules: which file a module goes into', () => {
  it.each([
    [`${web}/src/app/index.tsx`, 'index'],
    [`${web}/src/app/App.tsx`, 'index'],
    [`${web}/src/app/NIP19Page.tsx`, 'NIP19Page'],
    [`${web}/src/app/nip19Route.ts`, 'NIP19Page'],
    [`${web}/src/app/NotFound.tsx`, 'NotFound'],
    [`${web}/src/app/schemaConfig.ts`, 'nostr'],
    [`${web}/src/bridge/hashCore.ts`, 'hashCore'],
    [`${web}/src/bridge/index.ts`, 'hashCore'],
    [`${web}/src/storage/idb.ts`, 'idb'],
    [`${web}/src/storage/cacheConfig.ts`, 'cacheConfig'],
    [`${web}/src/storage/keys.ts`, 'idb'],
    [`${web}/src/storage/hooks.ts`, 'idb'],
    [`${web}/src/desktop/UpdateBanner.tsx`, 'index'],
    [`${web}/src/ui/input.tsx`, 'input'],
    [`${web}/src/notes/rss.ts`, 'rss'],
    [`${web}/src/relay/NostrProvider.tsx`, 'NostrProvider'],
    [`${web}/src/compose/ComposeDialog.tsx?worker`, 'ComposeDialog'],
    [`${web}/src/settings/AdvancedSettings.tsx`, 'AdvancedSettings'],
    [`${web}/src/settings/advanced/NetworkScreen.tsx`, 'AdvancedSettings'],
    [`${web}/src/settings/useEmojiCollection.ts`, 'useEmojiCollection'],
    [`${web}/src/settings/emoji/EmojiSetEditor.tsx`, 'useEmojiCollection'],
    [`${web}/src/settings/menu/SettingsMenu.tsx`, 'index'],
    [`${web}/node_modules/react/index.js`, 'react'],
    [`${web}/node_modules/react-dom/client.js`, 'react-dom'],
    [`${web}/node_modules/@radix-ui/react-toast/dist/index.mjs`, 'react-dom'],
    [`${web}/node_modules/nostr-tools/lib/esm/nip19.js`, 'nostr'],
    [`${web}/node_modules/zod/v4/index.js`, 'nostr'],
    [`${web}/node_modules/lru-cache/dist/esm/index.js`, 'nostr'],
    [`${web}/node_modules/micromark/index.js`, 'markdown'],
    [`${web}/node_modules/hls.js/dist/hls.mjs`, 'hls'],
    [`${web}/node_modules/lucide-react/dist/esm/icons/x.js`, 'input'],
    [`${web}/node_modules/@tanstack/query-core/build/modern/index.js`, 'NostrProvider'],
    [`${web}/node_modules/jsqr/dist/jsQR.js`, 'ScanToZapDialog'],
    [`${web}/node_modules/react-router/dist/index.mjs`, 'index'],
    // A library's own file named like a page module stays out of that file.
    [`${web}/node_modules/some-lib/src/input.js`, 'index'],
    ['\0vite/preload-helper.js', 'index'],
  ])('%s → %s', (id, file) => {
    expect(chunkOf(id)).toBe(file);
  });
});

describe('chunk rules: the check after a build', () => {
  const js = (name: string, ...imports: string[]) => ({ fileName: `assets/${name}.js`, imports: imports.map((i) => `assets/${i}.js`) });

  it('accepts the named files importing downwards', () => {
    expect(chunkProblems([js('index', 'react', 'input'), js('input', 'react'), js('react'), js('NIP19Page', 'index')])).toEqual([]);
  });

  it('reports a file no rule names, and files that import each other', () => {
    expect(chunkProblems([js('index', 'chunk-AB12'), js('chunk-AB12')])).toEqual(['unexpected script file assets/chunk-AB12.js']);
    expect(chunkProblems([js('index', 'hashCore'), js('hashCore', 'idb'), js('idb', 'index')])).toEqual([
      'script files import each other: assets/index.js -> assets/hashCore.js -> assets/idb.js -> assets/index.js',
    ]);
  });
});
