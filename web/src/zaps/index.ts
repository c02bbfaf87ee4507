// Zaps: the shared receipt check and the checked totals.
export * from './receipt';
export { createSignerResolver, decodeLnurl, lightningAddressUrl, profilePayUrl } from './receiptSigner';
export type { SignerResolver, SignerResolverDeps } from './receiptSigner';
export { receiptSigners, useValidZaps } from './useValidZaps';
