// How a stored account is drawn in the login lists: its picture and name.
// The application root provides the card's avatar and name; without it an
// account is shown by its key alone.
import { createContext, useContext, type ComponentType } from 'react';

export type AccountFace = ComponentType<{ pubkey: string }>;

export const AccountFaceContext = createContext<AccountFace | null>(null);

export function AccountFaceView({ pubkey }: { pubkey: string }) {
  const Face = useContext(AccountFaceContext);
  return Face ? <Face pubkey={pubkey} /> : null;
}
