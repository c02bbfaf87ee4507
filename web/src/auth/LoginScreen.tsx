// The login screen (and, inside a dialog, "Add another account"): create an
// account or log in by any method.
import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import { QRCodeSVG } from 'qrcode.react';
import { useQueryClient } from '@tanstack/react-query';
import { generateSecretKey, getPublicKey, nip19 } from 'nostr-tools';
import { isVessa, lastKeychainStoreError, vessaKeychainHas, vessaKeychainListAccounts } from '../bridge';
import { useNostr } from '../relay';
import { Alert, Button, TextInput } from '../ui/input';
import { copySecret } from './clipboard';
import { checkEmailCredentials, deriveEmailKey } from './emailKey';
import { extensionHint, phoneSignerName } from './extensionHint';
import { loginEmailPassword, loginExtension, loginKeychain, loginNsec, loginSeedPhrase } from './methods';
import { dismissNotices, migrationNotices, subscribeNotices } from './migration';
import { amberConnect, bunkerLogin, nostrconnect, prewarmConnectRelays } from './nip46';
import { bunkerErrorText, checkSignerUrl } from './nip46Texts';
import { ACCOUNT_EXISTS, EXISTENCE_UNKNOWN, probeAccount, publishNewProfile } from './newAccount';
import { shownError } from './redact';
import { DOWNLOAD_URL, InfoPopover, LoginFooter, SignerTable, TipLine } from './LoginExtras';
import { ACCOUNTS_QUERY_KEY } from './accountList';
import { AccountFaceView } from './accountFace';
import { toast } from '../ui/notices';

type Step = 'name' | 'method' | 'key-backup' | 'email-password' | 'handoff' | 'done';
type Panel = 'main' | 'keystore' | 'amber' | 'signer' | 'email' | 'nsec' | 'mnemonic';

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="grid gap-1 text-sm">
      <span className="font-medium">{label}</span>
      {children}
    </label>
  );
}

function ErrorLine({ text }: { text: string }) {
  return text ? (
    <p role="alert" className="text-sm text-destructive">
      {text}
    </p>
  ) : null;
}

function keySecured(): void {
  toast({ title: 'Key secured', description: "Your new key was stored in this device's OS keychain." });
}

function short(pubkey: string): string {
  return `${pubkey.slice(0, 12)}…${pubkey.slice(-4)}`;
}

function OldKeyNotice() {
  const [keys, setKeys] = useState(migrationNotices());
  useEffect(() => subscribeNotices(() => setKeys(migrationNotices())), []);
  const [copied, setCopied] = useState('');
  if (!keys.length) return null;
  return (
    <Alert variant="destructive" title="Your old key is leaving this browser">
      <p className="text-sm">
        An older version kept your secret key in this browser. Keys now live in a signer: copy it and keep it safe before you
        dismiss this notice.
      </p>
      {keys.map((k) => (
        <div key={k.pubkey} className="mt-2 grid gap-1">
          <span className="font-mono text-xs">{short(k.pubkey)}</span>
          <div className="flex gap-2">
            <TextInput readOnly type="password" value={k.nsec} aria-label="Old key" />
            <Button
              size="sm"
              variant="outline"
              onClick={() => copySecret(k.nsec).then(() => setCopied('Key copied'), () => setCopied('Could not copy'))}
            >
              Copy
            </Button>
          </div>
        </div>
      ))}
      {copied && <p className="text-xs">{copied}</p>}
      <Button className="mt-2" variant="destructive" onClick={() => void dismissNotices()}>
        I've saved it — dismiss
      </Button>
    </Alert>
  );
}

export function LoginScreen({ inDialog = false, onDone }: { inDialog?: boolean; onDone?: () => void }) {
  const { pool } = useNostr();
  const queryClient = useQueryClient();
  // The new account's first profile; the account list and the profile query read it afresh.
  const publishProfile = async (secret: Uint8Array, profileName: string) => {
    await publishNewProfile(pool, secret, profileName);
    void queryClient.invalidateQueries({ queryKey: ['author', getPublicKey(secret)] });
    void queryClient.invalidateQueries({ queryKey: [ACCOUNTS_QUERY_KEY] });
  };
  const [step, setStep] = useState<Step>('name');
  const [panel, setPanel] = useState<Panel>('main');
  const [name, setName] = useState('');
  const [newKey, setNewKey] = useState<Uint8Array | null>(null);
  /** The created key a signer connection of the hand-off finishes (its profile is published then); null for a plain signer login. */
  const [handoffKey, setHandoffKey] = useState<Uint8Array | null>(null);
  const [input, setInput] = useState('');
  const [input2, setInput2] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [link, setLink] = useState('');
  const [keystore, setKeystore] = useState<string[] | null>(null);
  const abortRef = useRef<AbortController | null>(null);
  const ua = typeof navigator !== 'undefined' ? navigator.userAgent : '';
  const phone = phoneSignerName(ua);

  useEffect(() => {
    prewarmConnectRelays();
    if (isVessa)
      void vessaKeychainListAccounts()
        .then(async (list) => {
          const has = await Promise.all(list.map((pk) => vessaKeychainHas(pk)));
          setKeystore(list.filter((_, i) => has[i]));
        })
        .catch(() => setKeystore([]));
    return () => abortRef.current?.abort();
  }, []);

  const reset = (p: Panel) => {
    abortRef.current?.abort();
    abortRef.current = null;
    setPanel(p);
    setInput('');
    setInput2('');
    setError('');
    setInfo('');
    setLink('');
    setBusy(false);
  };

  const run = async (fn: () => Promise<void>, fallback: string, map: (e: unknown) => string = (e) => shownError(e, fallback)) => {
    setBusy(true);
    setError('');
    try {
      await fn();
    } catch (err) {
      const text = map(err);
      if (!/abort/i.test(text)) setError(text);
    } finally {
      setBusy(false);
    }
  };

  const finished = () => onDone?.();

  /** The key of "Start" again when a choice (e-mail) dropped it. */
  const ensureCreated = () => {
    if (newKey) return;
    setNewKey(generateSecretKey());
  };

  /** Drops the key made by "Start": every other flow starts clean. */
  const forgetCreated = () => {
    setNewKey(null);
    setHandoffKey(null);
  };

  /** Connects a signer; with `created` (the hand-off) it must hold that key, whose profile is then published. */
  const startSigner = (created: Uint8Array | null) => {
    reset('signer');
    setHandoffKey(created);
    const ctl = new AbortController();
    abortRef.current = ctl;
    void run(async () => {
      await nostrconnect(ctl.signal, setLink, created ? { expectedPubkey: getPublicKey(created) } : {});
      if (created) await publishProfile(created, name);
      finished();
    }, 'Connection failed');
  };

  const emailSubmit = (creating: boolean) =>
    run(async () => {
      checkEmailCredentials(input, input2, creating);
      setInfo('Deriving key…');
      const key = await deriveEmailKey(input, input2, (f) => setInfo(`Deriving key… ${Math.round(f * 100)}%`));
      if (creating) {
        const found = await probeAccount(pool, getPublicKey(key));
        if (found === 'unknown') throw new Error(EXISTENCE_UNKNOWN);
        if (found === 'exists') {
          await loginEmailPassword(input, input2, { derivedKey: key });
          // The screen closes at once: the notice outlives it.
          toast({ title: 'Logged in', description: ACCOUNT_EXISTS });
          finished();
          return;
        }
        await publishProfile(key, name);
        try {
          sessionStorage.setItem('sorvaline:active-tab', 'discover');
          sessionStorage.setItem('sorvaline:new-user', 'true');
        } catch {
          // a session without storage starts on the default tab
        }
      }
      await loginEmailPassword(input, input2, { derivedKey: key, isNewUser: creating });
      finished();
    }, 'Login failed');

  const nsecText = newKey ? nip19.nsecEncode(newKey) : '';

  // The page's last step of account creation: the login itself.
  const finishSetup = async () => {
    if (!newKey) return;
    setBusy(true);
    try {
      await publishProfile(newKey, name);
      try {
        sessionStorage.setItem('sorvaline:active-tab', 'discover');
        sessionStorage.setItem('sorvaline:new-user', 'true');
      } catch {
        // a session without storage starts on the default tab
      }
      const { keychainSaved } = await loginNsec(nsecText, { isNewUser: true });
      if (keychainSaved) keySecured();
      finished();
    } catch (err) {
      toast({ title: 'Could not finish setup', description: shownError(err, 'Please try again.'), variant: 'destructive' });
    } finally {
      setBusy(false);
    }
  };

  if (step !== 'name') {
    return (
      <div className="grid gap-3" data-step={step}>
        {step === 'method' && (
          <>
            <h2 className="text-lg font-semibold">How do you want to sign in?</h2>
            {isVessa && (
              <div className="flex items-center gap-1">
                <Button className="flex-1" variant="outline" onClick={() => { ensureCreated(); setStep('key-backup'); }}>
                  This computer's keyring — Stored in the OS keychain. Most secure here, but not portable.
                </Button>
                <InfoPopover title="This computer's keyring">
                  <p>The key is kept by the OS keychain of this computer and never enters the page. Signing is confirmed in a native dialog. To use the account elsewhere, export the key or add it to a signer.</p>
                </InfoPopover>
              </div>
            )}
            <div className="flex items-center gap-1">
              <Button className="flex-1" variant="outline" onClick={() => { forgetCreated(); setStep('email-password'); }}>
                Email &amp; password — Derived from your credentials — portable across devices.
              </Button>
              <InfoPopover title="Email & password">
                <p>The key is computed from your e-mail and password on every device. Nothing is sent to a server — but the password can never change, and anyone who guesses it holds the account.</p>
              </InfoPopover>
            </div>
            <div className="flex items-center gap-1">
              <Button className="flex-1" variant="outline" onClick={() => { ensureCreated(); setStep('handoff'); }}>
                A signer app — Key lives in Clave, Amber, Alby Go, or a browser extension.
              </Button>
              <InfoPopover title="A signer app">
                <p>The key lives in a separate app or extension that signs for Sorvalines when asked. Safest across devices.</p>
                <SignerTable />
              </InfoPopover>
            </div>
            <Button variant="ghost" onClick={() => { forgetCreated(); setStep('name'); }}>Back</Button>
          </>
        )}
        {step === 'key-backup' && (
          <>
            <h2 className="text-lg font-semibold">Save your password</h2>
            <TextInput readOnly type="password" value={nsecText} aria-label="New key" />
            <p className="text-sm text-muted">
              {isVessa ? 'The desktop app also keeps this key in the OS keychain; this copy is your recovery backup.' : 'Save this key into a signer.'}
            </p>
            <div className="flex gap-2">
              <Button variant="outline" onClick={() => copySecret(nsecText).then(() => setInfo('Copied'), () => setError('Could not copy to clipboard.'))}>Copy</Button>
              <Button variant="outline" onClick={() => void saveToPasswordManager(name, nsecText).then(setInfo)}>Save to password manager</Button>
            </div>
            <Button disabled={busy} onClick={() => void run(async () => {
              if (!newKey) return;
              await publishProfile(newKey, name);
              if (!inDialog) {
                setStep('done');
                return;
              }
              const { keychainSaved } = await loginNsec(nsecText, { isNewUser: true });
              if (keychainSaved) keySecured();
              finished();
            }, 'Could not save this key')}>{busy ? 'Creating...' : "I've saved it"}</Button>
          </>
        )}
        {step === 'email-password' && (
          <EmailForm title="Create with email & password" action="Create account" busy={busy} input={input} setInput={setInput} input2={input2} setInput2={setInput2} onSubmit={() => void emailSubmit(true)} />
        )}
        {step === 'handoff' && (
          <>
            <h2 className="text-lg font-semibold">Save this key into your signer</h2>
            <QRCodeSVG value={nsecText} size={280} marginSize={2} fgColor="#000000" bgColor="#ffffff" />
            <p className="text-sm">2. Scan this QR (or copy the key) to import the account into your signer.</p>
            <p className="text-sm">3. Done importing? Connect that same signer to finish — we verify it really holds this key.</p>
            <Button onClick={() => { setStep('name'); startSigner(newKey); }}>I've imported it — connect my signer</Button>
          </>
        )}
        {step === 'done' && (
          <>
            <h2 className="text-lg font-semibold">You're in!</h2>
            <p className="text-sm">Your account is created and your key is kept here on this device.</p>
            <p className="text-sm text-muted">{isVessa ? 'This computer keeps it in the OS keychain and asks before signing anything important.' : 'This browser keeps it encrypted; a signer app or extension keeps it safer.'}</p>
            {!isVessa && (
              <details className="text-sm">
                <summary className="cursor-pointer">Signers you can move this key into</summary>
                <SignerTable />
              </details>
            )}
            <Button disabled={busy} onClick={() => void finishSetup()}>{busy ? 'Setting up…' : 'Go to sorvalines'}</Button>
          </>
        )}
        {step !== 'method' && step !== 'done' && <Button variant="ghost" onClick={() => setStep('method')}>Back</Button>}
        <ErrorLine text={error} />
        {info && <p className="text-sm" role="status">{info}</p>}
      </div>
    );
  }

  const back = <Button variant="ghost" onClick={() => reset('main')}>Back</Button>;

  return (
    <div className="grid gap-4" data-panel={panel}>
      <OldKeyNotice />
      {!inDialog && (
        <div className="grid justify-items-center gap-2 text-center">
          <img src="/Sorvalines-Wordmark.png" alt="Sorvalines" width={469} height={117} className="h-auto w-full max-w-[220px]" />
          <p className="text-sm">No email needed. Just pick a name and you're in.</p>
          {panel === 'main' && (
            <p className="text-xs text-muted">
              Log in below — or{' '}
              <a href={DOWNLOAD_URL} target="_blank" rel="noopener noreferrer" className="underline">
                test drive it or download the app here
              </a>
            </p>
          )}
        </div>
      )}
      {panel === 'main' && (
        <>
          <form
            className="grid gap-2"
            onSubmit={(e) => {
              e.preventDefault();
              if (!name.trim()) {
                toast({ title: 'Name required', description: 'Please enter a name to get started.', variant: 'destructive' });
                return;
              }
              setNewKey(generateSecretKey());
              setStep('method');
            }}
          >
            <Field label="Name">
              <TextInput value={name} onChange={(e) => setName(e.target.value)} placeholder="What should we call you?" />
            </Field>
            <Button type="submit" disabled={!name.trim()}>Start</Button>
          </form>
          <p className="text-xs uppercase text-muted">{inDialog ? 'or log in' : 'already have an account?'}</p>
          {!isVessa && <Button variant="outline" onClick={() => { forgetCreated(); reset('amber'); const ctl = new AbortController(); abortRef.current = ctl; void run(async () => { await amberConnect(ctl.signal, {}); finished(); }, 'Connection failed'); }}>Login with {phone}</Button>}
          {isVessa && keystore && keystore.length > 0 && <Button onClick={() => reset('keystore')}>Log in with this device's keystore</Button>}
          {!isVessa && <Button variant="outline" disabled={busy} onClick={() => void run(async () => {
            if (!(globalThis as { nostr?: unknown }).nostr) throw new Error(extensionHint(ua));
            await loginExtension();
            finished();
          }, 'Extension login failed')}>{busy ? 'Connecting...' : 'Log in with browser extension'}</Button>}
          <Button variant="outline" onClick={() => { forgetCreated(); startSigner(null); }}>Log in with signer (QR code / bunker)</Button>
          <div className="flex items-center gap-1">
            <Button className="flex-1" variant="outline" onClick={() => reset('email')}>Use email &amp; password</Button>
            <InfoPopover title="Email & password">
              <p>Log in on any device with the same e-mail and password: the key is derived from them, never stored on a server.</p>
            </InfoPopover>
          </div>
          {/* Only once the key store has answered: a button that moves up when it does could take a click meant for another. */}
          {isVessa && keystore?.length === 0 && <Button variant="link" onClick={() => reset('keystore')}>Log in with this device's keystore</Button>}
          <details>
            <summary className="cursor-pointer text-sm">Not recommended</summary>
            <div className="mt-2 grid gap-2">
              <Button variant="outline" onClick={() => reset('nsec')}>Log in with nsec</Button>
              <Button variant="outline" onClick={() => reset('mnemonic')}>Log in with 12-word mnemonic</Button>
            </div>
          </details>
          <ErrorLine text={error} />
          {!inDialog && (
            <>
              <TipLine />
              <LoginFooter />
            </>
          )}
        </>
      )}
      {panel === 'nsec' && (
        <>
          <p className="text-sm"><strong>Not recommended: </strong>a pasted key can be read by anything that reads this page.</p>
          <Field label="Secret key (nsec)"><TextInput type="password" value={input} onChange={(e) => setInput(e.target.value)} /></Field>
          <Button disabled={busy} onClick={() => void run(async () => {
            const key = input.trim();
            if (!key) throw new Error('Please enter your nsec key');
            if (!key.startsWith('nsec1')) throw new Error('Key must start with nsec1');
            await loginNsec(key, { isNewUser: false });
            finished();
          }, 'Login failed')}>{busy ? 'Logging in…' : 'Log in with nsec'}</Button>
          <ErrorLine text={error} />{back}
        </>
      )}
      {panel === 'mnemonic' && (
        <>
          <p className="text-sm"><strong>Not recommended: </strong>a typed seed phrase can be read by anything that reads this page.</p>
          <p className="text-xs">The phrase is derived with NIP-06 (m/44'/1237'/0'/0/0).</p>
          <Field label="Seed phrase (12 or 24 words)"><TextInput value={input} onChange={(e) => setInput(e.target.value)} /></Field>
          <Field label="Passphrase (optional)"><TextInput type="password" value={input2} placeholder="Leave blank if none" onChange={(e) => setInput2(e.target.value)} /></Field>
          <Button disabled={busy} onClick={() => void run(async () => { await loginSeedPhrase(input, input2); finished(); }, 'Failed to derive key')}>{busy ? 'Deriving key…' : 'Log in with mnemonic'}</Button>
          <ErrorLine text={error} />{back}
        </>
      )}
      {panel === 'email' && (
        <>
          <EmailForm title="Email & password login" action="Log in" busy={busy} input={input} setInput={setInput} input2={input2} setInput2={setInput2} onSubmit={() => void emailSubmit(false)} />
          <ErrorLine text={error} />
          {info && <p className="text-sm" role="status">{info}</p>}
          {back}
        </>
      )}
      {panel === 'keystore' && (
        <>
          <h2 className="text-lg font-semibold">Log in with this device's keystore</h2>
          {keystore === null && <p className="text-sm">Reading your keystore...</p>}
          {keystore?.length === 0 && <p className="text-sm">No keys are saved on this device yet. If saving fails, the OS keyring is not running or not unlocked.</p>}
          {keystore?.map((pk) => (
            <div key={pk} className="flex items-center justify-between gap-2" data-keystore-account={pk}>
              <span className="flex min-w-0 items-center gap-2">
                <AccountFaceView pubkey={pk} />
                <span className="font-mono text-xs text-muted">{short(pk)}</span>
              </span>
              <Button size="sm" onClick={() => void run(async () => { await loginKeychain(pk); finished(); }, 'Keystore login failed')}>Use this key</Button>
            </div>
          ))}
          <h3 className="text-sm font-semibold">Save a key to this device (once)</h3>
          <TextInput type="password" placeholder="nsec1..." value={input} onChange={(e) => setInput(e.target.value)} aria-label="Secret key" />
          <Button disabled={busy} onClick={() => void run(async () => {
            const key = input.trim();
            if (!key) throw new Error('Please enter your nsec');
            if (!key.startsWith('nsec1')) throw new Error('Key must start with nsec1');
            const { keychainSaved } = await loginNsec(key);
            if (!keychainSaved) {
              const why = lastKeychainStoreError();
              setError(`This device could not save your key to the OS keychain. ${why ? `${why} ` : ''}You are signed in for this session only.`);
              return;
            }
            finished();
          }, 'Could not save this key')}>{busy ? 'Storing…' : 'Save securely to this device'}</Button>
          <ErrorLine text={error} />{back}
        </>
      )}
      {panel === 'signer' && (
        <>
          {!link && !error && <p className="text-sm">Connecting to signer relays...</p>}
          {link && (
            <>
              <QRCodeSVG value={link} size={280} marginSize={2} fgColor="#000000" bgColor="#ffffff" />
              <p className="text-sm">Scan with Clave, Amber, Alby Go, or any NIP-46 signer app</p>
              <Button variant="outline" onClick={() => navigator.clipboard.writeText(link).then(() => { setInfo('Copied'); setTimeout(() => setInfo(''), 2_000); }, () => setInfo('Copy failed'))}>{info || 'Copy URI'}</Button>
              <p className="text-sm">Waiting for signer to respond...</p>
            </>
          )}
          <ErrorLine text={error} />
          <h3 className="text-sm font-semibold">Or paste URI</h3>
          <Field label="Bunker / Remote Signer URI"><TextInput value={input} placeholder="bunker://... or nostrconnect://..." onChange={(e) => setInput(e.target.value)} /></Field>
          <Button disabled={busy && !link} onClick={() => void run(async () => {
            const url = checkSignerUrl(input);
            await bunkerLogin(url, handoffKey ? { expectedPubkey: getPublicKey(handoffKey) } : {});
            if (handoffKey) await publishProfile(handoffKey, name);
            finished();
          }, 'Bunker login failed', bunkerErrorText)}>Go</Button>
          {back}
        </>
      )}
      {panel === 'amber' && (
        <>
          <h2 className="text-lg font-semibold">Login with {phone}</h2>
          {busy && <p className="text-sm">Waiting for {phone} to respond...</p>}
          <ErrorLine text={error} />
          <Button variant="outline" onClick={() => reset('main')}>{busy || error ? 'Cancel' : `Open ${phone}`}</Button>
        </>
      )}
    </div>
  );
}

function EmailForm(p: { title: string; action: string; busy: boolean; input: string; setInput: (v: string) => void; input2: string; setInput2: (v: string) => void; onSubmit: () => void }) {
  return (
    <form className="grid gap-2" onSubmit={(e) => { e.preventDefault(); p.onSubmit(); }}>
      <h2 className="text-lg font-semibold">{p.title}</h2>
      <Field label="Email"><TextInput type="email" value={p.input} onChange={(e) => p.setInput(e.target.value)} /></Field>
      <Field label="Password"><TextInput type="password" placeholder="A strong password" value={p.input2} onChange={(e) => p.setInput2(e.target.value)} /></Field>
      <p className="text-xs">This password can NEVER change and can't be recovered. Use a whole sentence you will remember.</p>
      <Button type="submit" disabled={p.busy || !p.input.trim() || !p.input2}>{p.busy ? 'Signing in…' : p.action}</Button>
      <details className="rounded-md border border-border p-2 text-xs">
        <summary className="cursor-pointer font-medium">FYI — you may still want a signer</summary>
        <p className="mt-1">Anyone who learns this e-mail and password holds the account. A signer app keeps the key away from guessable credentials:</p>
        <SignerTable />
      </details>
    </form>
  );
}

/** Stores the key as a password credential where the browser offers it, else copies it. */
export async function saveToPasswordManager(name: string, key: string): Promise<string> {
  const Cred = (globalThis as { PasswordCredential?: new (d: { id: string; password: string; name: string }) => Credential }).PasswordCredential;
  try {
    if (Cred && navigator.credentials?.store) {
      await navigator.credentials.store(new Cred({ id: name.trim() || 'nostr-user', password: key, name: name.trim() || 'Nostr Account' }));
      return 'Saved to password manager';
    }
  } catch {
    // fall back to the clipboard
  }
  try {
    await copySecret(key);
    return 'Copied to clipboard';
  } catch {
    return 'Could not save';
  }
}
