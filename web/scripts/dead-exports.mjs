// Lists exported functions, components and classes of web/src that nothing in web/src uses outside
// their own definition (re-exports and comments do not count as a use): code that no user can reach.
// Test-only seams are named reset… or …ForTests and are left out. Names in dead-exports.allow (one a
// line, "#" comments) are features still to be connected: they are listed but do not fail; a name
// there that is no longer dead fails, so the list only shrinks. Exits 1 on any other dead export.
// Usage: node scripts/dead-exports.mjs   (from web/)
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const root = new URL('..', import.meta.url).pathname;
const src = join(root, 'src');

function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((d) =>
    d.isDirectory() ? files(join(dir, d.name)) : /\.tsx?$/.test(d.name) ? [join(dir, d.name)] : [],
  );
}

const DEFINITION =
  /export\s+(?:default\s+)?(?:async\s+)?(?:function\*?|class)\s+([A-Za-z0-9_]+)|export\s+const\s+([A-Za-z0-9_]+)\s*(?::[^=]*)?=\s*(?:\(|async\b|React\.memo|memo\b|forwardRef|lazy\b)/g;
const uses = new Map();
const defs = new Map();
const count = (name, by) => uses.set(name, (uses.get(name) ?? 0) + by);

for (const file of files(src)) {
  const text = readFileSync(file, 'utf8');
  for (const m of text.matchAll(DEFINITION)) {
    const name = m[1] ?? m[2];
    const line = text.slice(0, m.index).split('\n').length;
    if (!defs.has(name)) defs.set(name, `${relative(root, file)}:${line}`);
    count(name, -1);
  }
  const code = text
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/(^|[^:"'`])\/\/[^\n]*/g, '$1')
    .replace(/export\s+(?:type\s+)?(?:\{[^}]*\}|\*(?:\s+as\s+\w+)?)\s*from\s*["'][^"']*["']/g, '');
  for (const m of code.matchAll(/[A-Za-z_$][A-Za-z0-9_$]*/g)) count(m[0], 1);
}

const allowed = new Set(
  readFileSync(new URL('dead-exports.allow', import.meta.url), 'utf8')
    .split('\n')
    .map((l) => l.replace(/#.*/, '').trim())
    .filter(Boolean),
);
const dead = [...defs.entries()]
  .filter(([name]) => !/^reset/.test(name) && !/ForTests?$/.test(name))
  .filter(([name]) => (uses.get(name) ?? 0) <= 0)
  .sort((a, b) => a[1].localeCompare(b[1]));
const failing = dead.filter(([name]) => !allowed.has(name));
const deadNames = new Set(dead.map(([name]) => name));
const stale = [...allowed].filter((name) => !deadNames.has(name));
for (const [name, where] of dead) console.log(`${where}  ${name}${allowed.has(name) ? '  (allowed: still to be connected)' : ''}`);
for (const name of stale) console.log(`${name}: in dead-exports.allow but no longer dead — remove it from the list`);
console.log(`dead exports: ${failing.length}${dead.length > failing.length ? ` (+${dead.length - failing.length} allowed)` : ''}`);
process.exit(failing.length || stale.length ? 1 : 0);
