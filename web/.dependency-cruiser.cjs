// The layers of src/, bottom to top. A folder imports only folders on its own floor or below, and
// nothing imports app (the composition root). Imports inside one floor form no circle, and neither
// does anything else. Run by scripts/layers.mjs, which feeds dependency-cruiser the import graph.
const FLOORS = [
  ['bridge', 'notes', 'ui', 'buildInfo.ts'],
  ['storage'],
  ['relay', 'desktop'],
  ['auth', 'feed', 'lookups'],
  ['social', 'saved', 'zaps'],
  ['cards'],
  ['threads', 'compose', 'profile'],
  ['notifications', 'discover', 'settings', 'backup'],
  ['boards'],
  ['app'],
];

const folders = (names) => `^src/(${names.map((n) => n.replace('.', '\\.')).join('|')})(/|$)`;

const layerRules = FLOORS.slice(0, -1).map((floor, i) => ({
  name: `floor-${floor[0]}`,
  comment: `${floor.join(', ')} may not import a higher floor (${FLOORS.slice(i + 1).flat().join(', ')})`,
  severity: 'error',
  from: { path: folders(floor) },
  to: { path: folders(FLOORS.slice(i + 1).flat()) },
}));

module.exports = {
  FLOORS,
  forbidden: [
    {
      name: 'no-circular',
      comment: 'modules that import each other, directly or round a longer loop',
      severity: 'error',
      from: {},
      to: { circular: true },
    },
    ...layerRules,
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
  },
};
