// Paying peers for program tests: a lightning-address (LNURL-pay) server that
// zaps, answering HTTPS requests handed to it by a test's TLS server, and a
// Nostr Wallet Connect service that lives beside a test relay (it sees the
// events the relay is sent and publishes through it). The wallet "pays" by
// having the LNURL server publish the zap receipt, as a real one would once
// its invoice is settled. Nothing here moves money.
import { createHash, randomBytes } from 'node:crypto';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(join(process.env.NODE_PATH?.split(':')[0] ?? '', 'package.json'));
const { finalizeEvent, generateSecretKey, getPublicKey, nip04, nip44, verifyEvent } = require('nostr-tools');

const CHARSET = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l';

function polymod(values) {
  const GEN = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3];
  let chk = 1;
  for (const v of values) {
    const top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (let i = 0; i < 5; i++) if ((top >> i) & 1) chk ^= GEN[i];
  }
  return chk;
}

function bech32(hrp, words) {
  const expanded = [...[...hrp].map((c) => c.charCodeAt(0) >> 5), 0, ...[...hrp].map((c) => c.charCodeAt(0) & 31)];
  const mod = polymod([...expanded, ...words, 0, 0, 0, 0, 0, 0]) ^ 1;
  const checksum = [0, 1, 2, 3, 4, 5].map((i) => (mod >> (5 * (5 - i))) & 31);
  return `${hrp}1${[...words, ...checksum].map((w) => CHARSET[w]).join('')}`;
}

function toWords(bytes) {
  const out = [];
  let acc = 0;
  let bits = 0;
  for (const b of bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push((acc >> bits) & 31);
    }
  }
  if (bits > 0) out.push((acc << (5 - bits)) & 31);
  return out;
}

const intWords = (value, count) => Array.from({ length: count }, (_, i) => Math.floor(value / 2 ** (5 * (count - 1 - i))) % 32);
const tagged = (code, bytes) => {
  const words = toWords(bytes);
  return [code, ...intWords(words.length, 2), ...words];
};
const sha256 = (data) => createHash('sha256').update(data).digest();

// A well-formed mainnet BOLT-11 text for `msats` committing to `description`
// (payment hash and description hash; a placeholder signature).
export function makeInvoice(msats, description) {
  const amount = msats % 100_000 === 0 ? `${msats / 100_000}u` : msats % 100 === 0 ? `${msats / 100}n` : `${msats * 10}p`;
  const words = [
    ...intWords(Math.floor(Date.now() / 1000), 7),
    ...tagged(1, sha256(randomBytes(32))),
    ...tagged(23, sha256(Buffer.from(description, 'utf8'))),
    ...intWords(0, 104),
  ];
  return bech32(`lnbc${amount}`, words);
}

// The lightning address `<name>@<host>`: `handle(req, res)` answers its
// HTTPS requests (true when it did); `issued` records every invoice with the
// zap request it carries; `receiptFor(invoice)` is the signed kind-9735
// receipt of a paid one.
export function startLnurlServer(host, name) {
  const secret = generateSecretKey();
  const nostrPubkey = getPublicKey(secret);
  const issued = [];
  const json = (res, status, body) => {
    res.writeHead(status, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(JSON.stringify(body));
  };
  return {
    address: `${name}@${host}`,
    nostrPubkey,
    issued,
    handle(req, res) {
      if ((req.headers.host ?? '').replace(/:\d+$/, '') !== host) return false;
      const url = new URL(req.url, `https://${host}`);
      if (url.pathname === `/.well-known/lnurlp/${name}`) {
        json(res, 200, {
          tag: 'payRequest',
          callback: `https://${host}/lnurlp/${name}/callback`,
          minSendable: 1000,
          maxSendable: 100_000_000,
          metadata: JSON.stringify([['text/plain', `Zaps to ${name}`]]),
          allowsNostr: true,
          nostrPubkey,
        });
      } else if (url.pathname === `/lnurlp/${name}/callback`) {
        const msats = Number(url.searchParams.get('amount'));
        const text = url.searchParams.get('nostr');
        let zapRequest = null;
        try {
          zapRequest = text ? JSON.parse(text) : null;
        } catch {
          zapRequest = null;
        }
        const amountTag = zapRequest?.tags?.find((t) => t[0] === 'amount')?.[1];
        if (!zapRequest || zapRequest.kind !== 9734 || !verifyEvent({ ...zapRequest }) || (amountTag && Number(amountTag) !== msats)) {
          json(res, 200, { status: 'ERROR', reason: 'Invalid zap request' });
        } else {
          const invoice = makeInvoice(msats, text);
          issued.push({ invoice, msats, zapRequest });
          json(res, 200, { pr: invoice, routes: [] });
        }
      } else {
        json(res, 404, { status: 'ERROR', reason: 'Not found' });
      }
      return true;
    },
    receiptFor(invoice) {
      const entry = issued.find((i) => i.invoice === invoice);
      if (!entry) return null;
      const request = entry.zapRequest;
      const tags = request.tags.filter((t) => t[0] === 'p' || t[0] === 'e').map((t) => [t[0], t[1]]);
      tags.push(['P', request.pubkey], ['bolt11', invoice], ['description', JSON.stringify(request)]);
      return finalizeEvent({ kind: 9735, created_at: Math.floor(Date.now() / 1000), tags, content: '' }, secret);
    },
  };
}

// A wallet-connect service: `info` is its kind-13194 event (NIP-44 v2 and
// NIP-04 offered) for the relay to hold; `onEvent(event, publish)` reads a pay
// request sent to the relay and answers it through `publish`, after `pay`
// (which may publish the receipt) ran. `calls` records what was asked.
export function startNwcWallet(relayUrl, pay) {
  const walletSecret = generateSecretKey();
  const walletPubkey = getPublicKey(walletSecret);
  const clientSecret = generateSecretKey();
  const clientPubkey = getPublicKey(clientSecret);
  const calls = [];
  const now = () => Math.floor(Date.now() / 1000);
  return {
    uri: `nostr+walletconnect://${walletPubkey}?relay=${encodeURIComponent(relayUrl)}&secret=${Buffer.from(clientSecret).toString('hex')}`,
    calls,
    info: finalizeEvent({ kind: 13194, created_at: now() - 60, tags: [['encryption', 'nip44_v2 nip04']], content: 'pay_invoice' }, walletSecret),
    async onEvent(event, publish) {
      if (event.kind !== 23194 || event.pubkey !== clientPubkey || !event.tags.some((t) => t[0] === 'p' && t[1] === walletPubkey)) return;
      const usesNip04 = event.content.includes('?iv=');
      const key = nip44.getConversationKey(walletSecret, clientPubkey);
      const body = JSON.parse(usesNip04 ? nip04.decrypt(walletSecret, clientPubkey, event.content) : nip44.decrypt(event.content, key));
      calls.push({ method: body.method, invoice: body.params?.invoice, encryption: usesNip04 ? 'nip04' : 'nip44_v2' });
      const paid = body.method === 'pay_invoice' && (await pay(body.params.invoice));
      const answer = JSON.stringify(paid
        ? { result_type: 'pay_invoice', result: { preimage: randomBytes(32).toString('hex') } }
        : { result_type: body.method, error: { code: 'PAYMENT_FAILED', message: 'unknown invoice' } });
      publish(finalizeEvent({
        kind: 23195,
        created_at: now(),
        tags: [['p', clientPubkey], ['e', event.id]],
        content: usesNip04 ? nip04.encrypt(walletSecret, clientPubkey, answer) : nip44.encrypt(answer, key),
      }, walletSecret));
    },
  };
}
