// Names shown for a key without a profile name, and the relative time of a note.

const ADJECTIVES = [
  'Agile', 'Amber', 'Ancient', 'Artful', 'Autumn', 'Bashful', 'Blissful', 'Bold', 'Bouncy', 'Brave', 'Breezy',
  'Bright', 'Brisk', 'Bubbly', 'Calm', 'Candid', 'Cheerful', 'Chipper', 'Clever', 'Cosmic', 'Cozy', 'Crafty',
  'Crimson', 'Curious', 'Daring', 'Dapper', 'Dashing', 'Dreamy', 'Eager', 'Earnest', 'Electric', 'Elegant',
  'Emerald', 'Fabled', 'Fancy', 'Fearless', 'Festive', 'Fluffy', 'Free', 'Friendly', 'Frosty', 'Gallant', 'Gentle',
  'Giddy', 'Gleeful', 'Glowing', 'Golden', 'Goofy', 'Graceful', 'Grand', 'Happy', 'Hardy', 'Hearty', 'Hidden',
  'Honest', 'Humble', 'Indigo', 'Intrepid', 'Jaunty', 'Jolly', 'Jovial', 'Joyful', 'Keen', 'Kindly', 'Lively',
  'Loyal', 'Lucky', 'Luminous', 'Mellow', 'Merry', 'Mighty', 'Misty', 'Modest', 'Mystic', 'Nimble', 'Noble',
  'Peppy', 'Perky', 'Placid', 'Plucky', 'Polished', 'Proud', 'Quick', 'Quiet', 'Radiant', 'Rapid', 'Rustic', 'Sage',
  'Scarlet', 'Serene', 'Silent', 'Silver', 'Sincere', 'Sleek', 'Sly', 'Snappy', 'Snug', 'Spry', 'Stalwart',
  'Steady', 'Stellar', 'Sturdy', 'Sunny', 'Swift', 'Tranquil', 'Trusty', 'Twilight', 'Upbeat', 'Valiant', 'Velvet',
  'Vibrant', 'Vivid', 'Wandering', 'Warm', 'Whimsical', 'Wild', 'Winsome', 'Wise', 'Witty', 'Wondrous', 'Zany',
  'Zealous', 'Zesty', 'Zippy', 'Azure', 'Coral', 'Dusky', 'Gilded',
];

const ANIMALS = [
  'Alpaca', 'Antelope', 'Armadillo', 'Axolotl', 'Badger', 'Bear', 'Beaver', 'Bison', 'Bobcat', 'Bunny', 'Camel',
  'Capybara', 'Caribou', 'Cheetah', 'Chinchilla', 'Chipmunk', 'Cougar', 'Coyote', 'Crane', 'Cricket', 'Deer',
  'Dingo', 'Dolphin', 'Donkey', 'Dormouse', 'Dove', 'Duck', 'Eagle', 'Elk', 'Ermine', 'Falcon', 'Fawn', 'Ferret',
  'Finch', 'Firefly', 'Fox', 'Gazelle', 'Gecko', 'Gibbon', 'Giraffe', 'Gopher', 'Grouse', 'Hamster', 'Hare', 'Hawk',
  'Hedgehog', 'Heron', 'Hummingbird', 'Ibex', 'Iguana', 'Jackal', 'Jackrabbit', 'Jaguar', 'Jay', 'Kestrel',
  'Kingfisher', 'Kitten', 'Koala', 'Kookaburra', 'Lark', 'Lemur', 'Leopard', 'Llama', 'Lobster', 'Lynx', 'Macaw',
  'Magpie', 'Manatee', 'Marmot', 'Marten', 'Meerkat', 'Mink', 'Mole', 'Mongoose', 'Moose', 'Mouse', 'Narwhal',
  'Newt', 'Nightingale', 'Ocelot', 'Octopus', 'Opossum', 'Oriole', 'Osprey', 'Otter', 'Owl', 'Panda', 'Pangolin',
  'Panther', 'Parrot', 'Pelican', 'Penguin', 'Pheasant', 'Pika', 'Platypus', 'Pony', 'Porcupine', 'Puffin', 'Quail',
  'Quokka', 'Raccoon', 'Raven', 'Reindeer', 'Robin', 'Salamander', 'Sandpiper', 'Seahorse', 'Seal', 'Sparrow',
  'Squirrel', 'Starling', 'Stoat', 'Stork', 'Swallow', 'Swan', 'Tanager', 'Tapir', 'Terrapin', 'Tortoise', 'Toucan',
  'Turtle', 'Vole', 'Wallaby', 'Walrus', 'Weasel', 'Wombat', 'Wren', 'Yak',
];

function fnv1a(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return hash >>> 0;
}

/** The two-word name of a key: the same on every device. */
export function pseudonym(pubkey: string): string {
  const h = fnv1a(pubkey);
  return `${ADJECTIVES[h % 128]} ${ANIMALS[(h >>> 12) % 128]}`;
}

/** "<m>m ago", "<h>h<m>m ago", "<d>d<h>h<m>m ago" (zero parts left out); never negative. */
export function relativeTime(createdAt: number, nowMs: number = Date.now()): string {
  const minutes = Math.max(0, Math.floor((nowMs / 1000 - createdAt) / 60));
  if (minutes < 60) return `${Math.max(1, minutes)}m ago`;
  const hours = Math.floor(minutes / 60);
  const m = minutes % 60;
  if (hours < 72) return m ? `${hours}h${m}m ago` : `${hours}h ago`;
  const d = Math.floor(hours / 24);
  const h = hours % 24;
  if (h && m) return `${d}d${h}h${m}m ago`;
  if (h) return `${d}d${h}h ago`;
  return `${d}d ago`;
}

/** The full local date of a note, used as the title of its relative time. */
// Made once: building a formatter per call costs more than the formatting.
let fullDateFormat: Intl.DateTimeFormat | null = null;

export function fullDate(createdAt: number): string {
  fullDateFormat ??= new Intl.DateTimeFormat(undefined, {
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
  });
  return fullDateFormat.format(new Date(createdAt * 1000));
}
