// The shared test rig: a relay, loopback HTTP stubs and a test CA.
export * from './relay';
export * from './http';
export * from './feedProxy';
export * from './tls';
export * from './mediaStub';
export * from './nip46Signer';
export * from './corpus';
