// Checks the layers of src/ with dependency-cruiser: no circles, and no import up a floor
// (.dependency-cruiser.cjs). dependency-cruiser reads TypeScript only through the TypeScript 5/6
// compiler API, which this project's compiler does not offer, so this script reads each module's
// imports with the bundler's parser (type-only and dynamic imports included, tests left out) and
// hands dependency-cruiser a mirror of src/ made of those imports alone.
// Known violations are kept in .dependency-cruiser-known-violations.json: only new ones fail.
// It also fails on a file of src/ over 600 lines that does not say why at its top (long-files.mjs).
// Usage (from web/): node scripts/layers.mjs            check, exit 1 on a new violation or long file
//                    node scripts/layers.mjs --baseline  rewrite the known violations
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { cruise, format } from 'dependency-cruiser';
import { parseSync } from 'vite';
import { LONG_FILE_LINES, unexplainedLongFiles } from './long-files.mjs';

const root = new URL('..', import.meta.url).pathname;
const config = createRequire(import.meta.url)(join(root, '.dependency-cruiser.cjs'));
const knownFile = join(root, '.dependency-cruiser-known-violations.json');
const writeBaseline = process.argv.includes('--baseline');

const isModule = (name) => /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith('.d.ts');
function files(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((d) =>
    d.isDirectory() ? files(join(dir, d.name)) : isModule(d.name) ? [join(dir, d.name)] : [],
  );
}

const placed = new Set(config.FLOORS.flat());
const unplaced = readdirSync(join(root, 'src')).filter(
  (name) => !placed.has(name) && (isModule(name) || !name.includes('.')),
);
if (unplaced.length > 0) {
  console.error(`layers: not on any floor of .dependency-cruiser.cjs: ${unplaced.join(', ')}`);
  process.exit(1);
}

const longFiles = unexplainedLongFiles(join(root, 'src'), root);
for (const { file, lines } of longFiles) {
  console.error(`layers: ${file} has ${lines} lines (over ${LONG_FILE_LINES}): split it, or start it with a "// Long file:" reason`);
}

function resolveModule(from, spec) {
  const base = join(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')]) {
    if (isModule(candidate) && existsSync(candidate)) return candidate;
  }
  return null;
}

function importsOf(file, text) {
  const { module, errors } = parseSync(file, text);
  if (errors.length > 0) throw new Error(`layers: cannot parse ${relative(root, file)}: ${errors[0].message}`);
  const specs = [
    ...module.staticImports.map((i) => i.moduleRequest.value),
    ...module.staticExports.flatMap((e) => e.entries.map((x) => x.moduleRequest?.value).filter(Boolean)),
  ];
  // import('…') as an expression and as a type
  for (const m of text.matchAll(/\bimport\(\s*['"]([^'"]+)['"]\s*\)/g)) specs.push(m[1]);
  return [...new Set(specs)].filter((s) => s.startsWith('.'));
}

// The mirror keeps each name with ".js" appended (NoteCard.tsx → NoteCard.tsx.js) so the two
// map back and forth by the suffix alone.
const mirror = mkdtempSync(join(tmpdir(), 'layers-'));
const toMirror = (json) => json.replace(/"(src\/[^"]*\.tsx?)"/g, '"$1.js"');
const fromMirror = (json) => json.replace(/"(src\/[^"]*\.tsx?)\.js"/g, '"$1"');
try {
  for (const file of files(join(root, 'src'))) {
    const text = readFileSync(file, 'utf8');
    const lines = importsOf(file, text).flatMap((spec) => {
      const target = resolveModule(file, spec);
      if (target === null) return [];
      const rel = relative(dirname(file), target);
      return [`import ${JSON.stringify(`${rel.startsWith('.') ? rel : `./${rel}`}.js`)};`];
    });
    const out = join(mirror, `${relative(root, file)}.js`);
    mkdirSync(dirname(out), { recursive: true });
    writeFileSync(out, `${lines.join('\n')}\n`);
  }

  const known = !writeBaseline && existsSync(knownFile) ? JSON.parse(toMirror(readFileSync(knownFile, 'utf8'))) : undefined;
  const ruleSet = { forbidden: config.forbidden };
  const options = { baseDir: mirror, validate: true, ruleSet, ...config.options, outputType: 'json' };
  if (known) options.knownViolations = known;
  const cwd = process.cwd();
  process.chdir(mirror);
  const result = await cruise(['src'], options);
  process.chdir(cwd);
  const cruised = JSON.parse(fromMirror(result.output));

  if (writeBaseline) {
    const baseline = await format(cruised, { outputType: 'baseline' });
    writeFileSync(knownFile, baseline.output.endsWith('\n') ? baseline.output : `${baseline.output}\n`);
    console.log(`layers: ${cruised.summary.violations.length} known violations written`);
  } else {
    const report = await format(cruised, { outputType: 'err' });
    process.stdout.write(report.output);
    console.log(`layers: ${cruised.summary.error} new violations, ${known?.length ?? 0} known (to fix)`);
    console.log(`layers: ${longFiles.length} long files without a reason`);
    process.exitCode = cruised.summary.error > 0 || longFiles.length > 0 ? 1 : 0;
  }
} finally {
  rmSync(mirror, { recursive: true, force: true });
}
