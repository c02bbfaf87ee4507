// An LNURL-pay server on loopback: pay parameters at
// /.well-known/lnurlp/<name>, invoices at /callback, zap receipts published
// when a test "pays" one of its invoices. Switches make it misbehave.
import { finalizeEvent, getPublicKey, generateSecretKey, type NostrEvent } from 'nostr-tools';
import { makeInvoice } from './bolt11';
import { startStubServer, type StubServer } from './http';
import type { TlsOptions } from './relay';

export interface LnurlSwitches {
  /** Answer the pay parameters with a redirect to this address. */
  redirectTo: string | null;
  /** Hand out this callback instead of the stub's own. */
  callback: string | null;
  /** Answer the invoice request with status ERROR and this reason. */
  errorReason: string | null;
  /** Issue invoices for this many more millisats than asked. */
  extraMsats: number;
  /** Issue invoices without an amount. */
  openInvoice: boolean;
  /** Leave out allowsNostr and nostrPubkey. */
  noNostr: boolean;
  commentAllowed: number;
  minSendable: number;
  maxSendable: number;
}

export interface IssuedInvoice {
  invoice: string;
  msats: number;
  zapRequest: NostrEvent | null;
  comment: string | null;
}

export interface LnurlStub {
  server: StubServer;
  /** The public-looking https origin the page is given (mapped to the stub by the test's fetch). */
  publicOrigin: string;
  /** The key that signs this server's receipts. */
  nostrPubkey: string;
  switches: LnurlSwitches;
  issued: IssuedInvoice[];
  /** A fetch that sends the public origin to the stub (and everything else nowhere). */
  fetch: typeof fetch;
  /** The receipt of a paid invoice, signed by this server (or by `signer` to fake one). */
  receiptFor(invoice: string, signer?: Uint8Array): NostrEvent;
  close(): Promise<void>;
}

const DEFAULTS: LnurlSwitches = {
  redirectTo: null,
  callback: null,
  errorReason: null,
  extraMsats: 0,
  openInvoice: false,
  noNostr: false,
  commentAllowed: 0,
  minSendable: 1_000,
  maxSendable: 100_000_000_000,
};

export interface LnurlStubOptions {
  /** The name the page is given (default "pay.zapstub.org"). */
  publicHost?: string;
  /** Serve https itself (browser tests); the public origin then carries the port. */
  tls?: TlsOptions;
}

export async function startLnurlStub(options: LnurlStubOptions = {}): Promise<LnurlStub> {
  const publicHost = options.publicHost ?? 'pay.zapstub.org';
  const server = await startStubServer(options.tls ? { tls: options.tls } : {});
  const publicOrigin = options.tls ? `https://${publicHost}:${server.port}` : `https://${publicHost}`;
  const secret = generateSecretKey();
  const nostrPubkey = getPublicKey(secret);
  const switches: LnurlSwitches = { ...DEFAULTS };
  const issued: IssuedInvoice[] = [];

  server.route('*', (req) => {
    if (req.path.startsWith('/.well-known/lnurlp/')) {
      if (switches.redirectTo) return { status: 302, headers: { Location: switches.redirectTo } };
      return {
        body: {
          tag: 'payRequest',
          callback: switches.callback ?? `${publicOrigin}/callback`,
          minSendable: switches.minSendable,
          maxSendable: switches.maxSendable,
          metadata: '[["text/plain","test"]]',
          ...(switches.commentAllowed > 0 ? { commentAllowed: switches.commentAllowed } : {}),
          ...(switches.noNostr ? {} : { allowsNostr: true, nostrPubkey }),
        },
      };
    }
    if (req.path === '/callback') {
      if (switches.errorReason) return { body: { status: 'ERROR', reason: switches.errorReason } };
      const msats = Number(req.query.get('amount')) + switches.extraMsats;
      const nostr = req.query.get('nostr');
      const zapRequest = nostr ? (JSON.parse(nostr) as NostrEvent) : null;
      const { invoice } = makeInvoice(switches.openInvoice ? undefined : msats, nostr ?? '');
      issued.push({ invoice, msats, zapRequest, comment: req.query.get('comment') });
      return { body: { pr: invoice, routes: [] } };
    }
    return { status: 404, body: 'not found' };
  });

  const stubFetch: typeof fetch = (input, init) => {
    const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url);
    if (url.origin !== publicOrigin) return Promise.reject(new TypeError(`fetch failed: no route to ${url.host}`));
    return fetch(`${server.origin}${url.pathname}${url.search}`, init);
  };

  return {
    server,
    publicOrigin,
    nostrPubkey,
    switches,
    issued,
    fetch: stubFetch,
    receiptFor(invoice, signer = secret) {
      const entry = issued.find((i) => i.invoice === invoice);
      const request = entry?.zapRequest;
      if (!request) throw new Error('no zap request for that invoice');
      const tags = request.tags.filter((t) => t[0] === 'p' || t[0] === 'e').map((t) => [t[0]!, t[1]!]);
      tags.push(['P', request.pubkey], ['bolt11', invoice], ['description', JSON.stringify(request)]);
      return finalizeEvent({ kind: 9735, created_at: Math.floor(Date.now() / 1000), tags, content: '' }, signer);
    },
    close: () => server.close(),
  };
}
