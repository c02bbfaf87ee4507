// The native bridge: the only road from a page feature to a native command or event.
export * from './hashCore';
