// Prints which modules went into which script file: `node scripts/chunk-report.mjs`.
import { build } from 'vite';
await build({ logLevel: 'silent', plugins: [{ name: 'dump', generateBundle(_, bundle) {
  for (const [f, c] of Object.entries(bundle)) {
    if (c.type !== 'chunk') continue;
    const groups = {};
    for (const id of c.moduleIds) {
      const m = id.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/);
      const k = m ? m[1] : id.replace(/.*\/web\//, '');
      groups[k] = (groups[k] ?? 0) + 1;
    }
    console.log(f, c.isEntry ? '(entry)' : c.isDynamicEntry ? '(dynamic)' : '', 'imports:', c.imports.join(','), 'dyn:', c.dynamicImports.join(','));
    console.log('   ', Object.keys(groups).join(' '));
  }
}}]});
