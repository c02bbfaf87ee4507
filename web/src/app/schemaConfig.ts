// The page's policy forbids eval: keep the schema library from probing for it
// (the probe alone is reported as a policy violation). It decides when a
// schema is built, so this runs before any other module builds one: it is the
// entry's first import, and the chunk rules put it into the schema library's
// own file.
import { z } from 'zod';

z.config({ jitless: true });
