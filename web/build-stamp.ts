// The build stamp: when the site was built, in milliseconds since the Unix
// epoch. It fills version.json, names the service worker's cache and is the
// number the desktop program's update check compares, so every build carries
// a newer one than the builds before it without anyone raising it by hand. A
// reproducible build sets SOURCE_DATE_EPOCH (whole seconds) and gets that
// time instead; a value that is not one stops the build.
export function buildStamp(env: Readonly<Record<string, string | undefined>>, now: number): number {
  const epoch = env.SOURCE_DATE_EPOCH;
  if (epoch === undefined || epoch === '') return Math.floor(now);
  if (!/^\d{1,12}$/.test(epoch)) throw new Error(`SOURCE_DATE_EPOCH must be whole seconds since the epoch, not "${epoch}"`);
  return Number(epoch) * 1000;
}
