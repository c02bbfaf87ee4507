// The emoji picker's data: the standard categories it offers, favourites
// kept by use count, and the search over both.
export const FAVORITES_KEY = 'sorvaline:emoji-favorites';
export const FAVORITES_KEPT = 50;
export const FAVORITES_SHOWN = 32;

export interface EmojiCategory {
  name: string;
  icon: string;
  emoji: string[];
}

const split = (text: string) => text.split(' ');

export const EMOJI_CATEGORIES: readonly EmojiCategory[] = [
  { name: 'Smileys & Emotion', icon: '😀', emoji: split('😀 😃 😄 😁 😆 😅 🤣 😂 🙂 😉 😊 😇 🥰 😍 🤩 😘 😋 😛 😜 🤪 🤔 🤨 😐 😑 😶 🙄 😏 😬 😌 😔 😴 🤯 🥳 😎 🤓 😕 😟 😮 😲 🥺 😢 😭 😱 😤 😡 🤬 💀 💩 🤡 👻 👽 🤖 ❤️ 🧡 💛 💚 💙 💜 🖤 🤍 💯 💥 💫 💬') },
  { name: 'People & Body', icon: '👋', emoji: split('👋 🤚 ✋ 🖖 👌 🤌 🤏 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ 👍 👎 ✊ 👊 🤛 🤜 👏 🙌 👐 🤲 🙏 ✍️ 💪 🦾 🧠 👀 👁️ 👄 🫡 🫶 🤝 🙇 🤷 🤦 💁') },
  { name: 'Animals & Nature', icon: '🐶', emoji: split('🐶 🐱 🐭 🐹 🐰 🦊 🐻 🐼 🐨 🐯 🦁 🐮 🐷 🐸 🐵 🐔 🐧 🐦 🦅 🦉 🐺 🐗 🐴 🦄 🐝 🦋 🐌 🐞 🐢 🐍 🐙 🦑 🐬 🐳 🦈 🌵 🌲 🌳 🌴 🌱 🌿 🍀 🍁 🌸 🌻 🌹 🌈 ⭐ 🔥 ⚡ ☀️ 🌙 ❄️ 🌊') },
  { name: 'Food & Drink', icon: '🍔', emoji: split('🍏 🍎 🍐 🍊 🍋 🍌 🍉 🍇 🍓 🫐 🍒 🍑 🥭 🍍 🥥 🥝 🍅 🥑 🌽 🥕 🥔 🍞 🥐 🧀 🥚 🍳 🥓 🍔 🍟 🍕 🌭 🌮 🍣 🍜 🍩 🍪 🎂 🍰 🍫 🍿 ☕ 🍵 🍺 🍻 🥂 🍷 🥃 🧉') },
  { name: 'Activities', icon: '⚽', emoji: split('⚽ 🏀 🏈 ⚾ 🎾 🏐 🏉 🎱 🏓 🏸 🥊 🥋 ⛳ 🎣 🎿 🏂 🏋️ 🚴 🏆 🥇 🥈 🥉 🏅 🎖️ 🎗️ 🎫 🎪 🎭 🎨 🎬 🎤 🎧 🎼 🎹 🥁 🎷 🎺 🎸 🎻 🎲 ♟️ 🎯 🎳 🎮 🧩') },
  { name: 'Travel & Places', icon: '✈️', emoji: split('🚗 🚕 🚙 🚌 🏎️ 🚓 🚑 🚒 🚲 🛴 🏍️ 🚨 🚆 🚇 🚀 🛸 ✈️ 🛶 ⛵ 🚢 ⚓ 🗺️ 🗽 🗼 🏰 🏯 🏟️ 🎡 🎢 ⛲ 🏖️ 🏝️ 🏜️ 🌋 ⛰️ 🏔️ 🏕️ 🏠 🏡 🏢 🏛️ ⛪ 🕌 🌃 🌆 🌉 🌌') },
  { name: 'Objects', icon: '💡', emoji: split('⌚ 📱 💻 ⌨️ 🖥️ 🖨️ 🖱️ 💾 💿 📷 📹 🎥 📞 ☎️ 📺 📻 🎙️ ⏰ ⌛ 🔋 🔌 💡 🔦 🕯️ 💸 💵 💰 💳 💎 ⚖️ 🔧 🔨 ⚒️ 🛠️ ⛏️ 🔩 ⚙️ 🔫 💣 🔪 🛡️ 🔮 📿 💊 💉 🧬 🔭 🔬 📚 📖 ✏️ 📌 📎 🔑 🔒 🎁') },
  { name: 'Symbols', icon: '🔣', emoji: split('✅ ❌ ❓ ❗ ‼️ ⁉️ 💤 ♻️ ⚠️ 🚫 ⛔ 🔞 ☢️ ☣️ ⬆️ ➡️ ⬇️ ⬅️ 🔄 🔀 ▶️ ⏸️ ⏹️ ⏺️ ⏭️ 🆗 🆕 🆒 🆓 🆙 🔝 💲 ➕ ➖ ✖️ ➗ ♾️ ™️ ©️ ®️ 〰️ ➰ 🔴 🟠 🟡 🟢 🔵 🟣 ⚫ ⚪ 🟥 🟩 🟦') },
  { name: 'Flags', icon: '🏁', emoji: split('🏁 🚩 🎌 🏴 🏳️ 🏳️‍🌈 🏴‍☠️ 🇺🇳 🇪🇺 🇺🇸 🇬🇧 🇩🇪 🇫🇷 🇪🇸 🇮🇹 🇳🇱 🇵🇹 🇧🇷 🇦🇷 🇲🇽 🇨🇦 🇯🇵 🇰🇷 🇨🇳 🇮🇳 🇦🇺 🇿🇦 🇳🇬 🇸🇻') },
];

export type Favorites = Readonly<Record<string, number>>;

/** One more use of `emoji`; only the 50 most used stay (on a tie the one just used stays). */
export function recordUse(favorites: Favorites, emoji: string): Record<string, number> {
  const next: Record<string, number> = { ...favorites, [emoji]: (favorites[emoji] ?? 0) + 1 };
  const kept = Object.entries(next)
    .sort((a, b) => b[1] - a[1] || (a[0] === emoji ? -1 : b[0] === emoji ? 1 : 0))
    .slice(0, FAVORITES_KEPT);
  return Object.fromEntries(kept);
}

/** The 32 most used, most used first. */
export function topFavorites(favorites: Favorites): string[] {
  return Object.entries(favorites)
    .sort((a, b) => b[1] - a[1])
    .slice(0, FAVORITES_SHOWN)
    .map(([e]) => e);
}

export function readFavorites(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): Favorites {
  try {
    const value: unknown = JSON.parse(storage?.getItem(FAVORITES_KEY) ?? '{}');
    if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
    return Object.fromEntries(Object.entries(value).filter((e): e is [string, number] => typeof e[1] === 'number' && e[1] > 0));
  } catch {
    return {};
  }
}

export interface CustomEmoji {
  shortcode: string;
  url: string;
}

export interface CustomEmojiSet {
  name: string;
  emojis: CustomEmoji[];
}

/** Search: whole categories whose name matches, and custom emoji whose shortcode matches (http(s) only). */
export function searchEmoji(query: string, sets: readonly CustomEmojiSet[]): { standard: string[]; custom: CustomEmoji[] } {
  const q = query.trim().toLowerCase();
  if (!q) return { standard: [], custom: [] };
  const standard = EMOJI_CATEGORIES.filter((c) => c.name.toLowerCase().includes(q)).flatMap((c) => c.emoji);
  const custom: CustomEmoji[] = [];
  const seen = new Set<string>();
  for (const set of sets) {
    for (const e of set.emojis) {
      if (!e.shortcode.toLowerCase().includes(q) || !/^https?:\/\//i.test(e.url)) continue;
      const key = `${e.shortcode} ${e.url}`;
      if (seen.has(key)) continue;
      seen.add(key);
      custom.push(e);
    }
  }
  return { standard, custom };
}
