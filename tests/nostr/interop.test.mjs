// Cross-checks with nostr-tools: events, NIP-04, NIP-44 and bech32 forms made
// on either side must be accepted on the other.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const TOOL = process.env.NOSTR_TOOL;
const MODULES = process.env.NODE_MODULES_DIR;
assert.ok(TOOL && MODULES, 'NOSTR_TOOL and NODE_MODULES_DIR must be set');
const load = (p) => import(pathToFileURL(join(MODULES, 'nostr-tools/lib/esm', p)).href);
const { finalizeEvent, verifyEvent, getPublicKey, generateSecretKey, getEventHash } = await load('pure.js');
const nip04 = await load('nip04.js');
const nip44 = await load('nip44.js');
const nip19 = await load('nip19.js');
const { bytesToHex, hexToBytes } = await import(
  pathToFileURL(join(MODULES, '@noble/hashes/utils.js')).href);

// Runs a batch of requests through our tool; answers in order.
function ours(requests) {
  const r = spawnSync(TOOL, [], { input: JSON.stringify(requests), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout).map((a, i) => {
    assert.ok(!('error' in a), `request ${i} (${requests[i].op}): ${a.error}`);
    return a.ok;
  });
}
function oursRaw(requests) {
  const r = spawnSync(TOOL, [], { input: JSON.stringify(requests), encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout);
}

const controls = Array.from({ length: 32 }, (_, i) => String.fromCharCode(i)).join('');
const CONTENTS = [
  '',
  'plain note',
  controls + '\u007f',
  'quotes " and \\ backslashes \\" \\\\u0041 /slash/',
  'line\u2028separator\u2029paragraph',
  'emoji 😀👍🏽 flags 🇫🇷 zwj 👨‍👩‍👧',
  'non-ASCII: é ß 中文 العربية \u00a0 \ufeff',
  '</script><!-- -->',
  '{"json":"inside","n":[1,2]}',
];
const TAGS = [
  [],
  [['e', 'a'.repeat(64), 'wss://relay.example', 'reply'], ['p', 'b'.repeat(64)]],
  [['t', 'tab\there'], ['emoji', 'x😀', 'https://x/y?a=1&b="2"'], ['', ''], ['only-name']],
];

test('events signed by nostr-tools verify here; tampered ones do not', () => {
  const sk = generateSecretKey();
  const events = [];
  for (const content of CONTENTS)
    for (const tags of TAGS)
      events.push(finalizeEvent({ kind: 1, created_at: 1700000000, tags, content }, sk));
  const big = finalizeEvent({ kind: 65535, created_at: 2 ** 40, tags: [], content: 'x'.repeat(70000) }, sk);
  events.push(big);
  const texts = events.map((e) => JSON.stringify(e));
  assert.deepEqual(ours(texts.map((text) => ({ op: 'verify', text }))), texts.map(() => true));

  const tampered = events.slice(0, 6).map((e, i) => {
    const t = { ...e };
    if (i === 0) t.content += ' ';
    if (i === 1) t.created_at += 1;
    if (i === 2) t.tags = [...t.tags, ['x']];
    if (i === 3) t.sig = t.sig.slice(0, -1) + (t.sig.endsWith('0') ? '1' : '0');
    if (i === 4) t.pubkey = getPublicKey(generateSecretKey());
    if (i === 5) t.kind = 70000;
    return JSON.stringify(t);
  });
  assert.deepEqual(ours(tampered.map((text) => ({ op: 'verify', text }))), tampered.map(() => false));
});

test('events signed here verify with nostr-tools and have its id', () => {
  const sk = generateSecretKey();
  const reqs = [];
  for (const content of CONTENTS)
    for (const tags of TAGS)
      reqs.push({ op: 'sign', sec: bytesToHex(sk), event: { kind: 30023, created_at: 1712345678, tags, content } });
  const signed = ours(reqs);
  signed.forEach((ev, i) => {
    assert.equal(ev.pubkey, getPublicKey(sk));
    assert.equal(ev.content, reqs[i].event.content);
    assert.deepEqual(ev.tags, reqs[i].event.tags);
    assert.equal(ev.id, getEventHash(ev), `id of case ${i}`);
    assert.ok(verifyEvent({ ...ev }), `signature of case ${i}`);
  });
});

test('NIP-04 ciphertexts decrypt on the other side', () => {
  const a = generateSecretKey();
  const b = generateSecretKey();
  const [ha, hb] = [bytesToHex(a), bytesToHex(b)];
  const [pa, pb] = [getPublicKey(a), getPublicKey(b)];
  const texts = CONTENTS.filter((t) => t !== '').concat(['x'.repeat(100000)]);
  const theirs = texts.map((t) => nip04.encrypt(a, pb, t));
  assert.deepEqual(ours(theirs.map((payload) => ({ op: 'nip04-dec', sec: hb, pub: pa, payload }))), texts);
  const mine = ours(texts.map((text) => ({ op: 'nip04-enc', sec: hb, pub: pa, text })));
  mine.forEach((payload, i) => assert.equal(nip04.decrypt(a, pb, payload), texts[i]));
});

test('NIP-44 conversation keys and payloads agree both ways', () => {
  const a = generateSecretKey();
  const b = generateSecretKey();
  const [ha, hb] = [bytesToHex(a), bytesToHex(b)];
  const [pa, pb] = [getPublicKey(a), getPublicKey(b)];
  const key = nip44.getConversationKey(a, pb);
  assert.deepEqual(ours([{ op: 'nip44-key', sec: hb, pub: pa }]), [bytesToHex(key)]);
  const texts = CONTENTS.filter((t) => t !== '').concat(['y'.repeat(65535)]);
  const theirs = texts.map((t) => nip44.encrypt(t, key));
  assert.deepEqual(ours(theirs.map((payload) => ({ op: 'nip44-dec', sec: hb, pub: pa, payload }))), texts);
  const mine = ours(texts.map((text) => ({ op: 'nip44-enc', sec: ha, pub: pb, text })));
  mine.forEach((payload, i) => assert.equal(nip44.decrypt(payload, key), texts[i]));
  // A payload with one flipped character is refused here, as there.
  const bad = theirs[1].slice(0, 60) + (theirs[1][60] === 'A' ? 'B' : 'A') + theirs[1].slice(61);
  assert.throws(() => nip44.decrypt(bad, key));
  const [answer] = oursRaw([{ op: 'nip44-dec', sec: hb, pub: pa, payload: bad }]);
  assert.ok('error' in answer);
});

test('bech32 key forms agree', () => {
  const cases = Array.from({ length: 8 }, () => generateSecretKey());
  const answers = ours(cases.map((sk) => ({ op: 'keys', sec: nip19.nsecEncode(sk) })));
  answers.forEach((k, i) => {
    const pk = getPublicKey(cases[i]);
    assert.equal(k.pubkey, pk);
    assert.equal(k.npub, nip19.npubEncode(pk));
    assert.equal(k.nsec, nip19.nsecEncode(cases[i]));
    assert.equal(k.hex, bytesToHex(cases[i]));
    assert.deepEqual(nip19.decode(k.nsec).data, hexToBytes(k.hex));
  });
  const pks = cases.map((sk) => getPublicKey(sk));
  const forms = pks.flatMap((pk) => [nip19.npubEncode(pk), 'nostr:' + nip19.npubEncode(pk), pk.toUpperCase()]);
  assert.deepEqual(ours(forms.map((text) => ({ op: 'parse-pub', text }))), pks.flatMap((pk) => [pk, pk, pk]));
});
