// The login screen's surroundings: the rotating tip line, information
// popovers, the recommended-signer table and the footer with the security
// information and the build id.
import { useEffect, useState } from 'react';
import type { ReactNode } from 'react';
import { Popover } from 'radix-ui';
import { Info } from 'lucide-react';
import { BUILD_NUMBER } from '../buildInfo';
import { TIPS, TIP_INTERVAL_MS, nextTip } from './loginTexts';
import { RECOMMENDED_SIGNERS } from './extensionHint';
import type { Platform } from './extensionHint';

export const DOWNLOAD_URL = 'https://sorvalines.app/download';

/** The tip line: starts at a random tip and advances every 5 seconds. */
export function TipLine() {
  const [index, setIndex] = useState(() => Math.floor(Math.random() * TIPS.length));
  useEffect(() => {
    const timer = setInterval(() => setIndex((i) => nextTip(i)), TIP_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);
  return (
    <p className="min-h-10 text-center text-xs text-muted" aria-live="off">
      {TIPS[index]}
    </p>
  );
}

/** A small "i" that opens a popover with help text. */
export function InfoPopover({ title, children }: { title: string; children: ReactNode }) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label={`About ${title}`}
          className="inline-flex size-6 items-center justify-center rounded-full text-muted hover:text-foreground"
          onClick={(e) => e.stopPropagation()}
        >
          <Info className="size-4" aria-hidden />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content sideOffset={6} className="z-50 grid max-w-xs gap-1 rounded-md border border-border bg-surface p-3 text-sm shadow-md">
          <strong>{title}</strong>
          {children}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

/** The recommended signers, for one platform or all of them. */
export function SignerTable({ platforms }: { platforms?: readonly (Platform | 'self-hosted')[] }) {
  const rows = Object.entries(RECOMMENDED_SIGNERS)
    .filter(([platform]) => !platforms || platforms.includes(platform as Platform | 'self-hosted'))
    .map(([platform, signers]) => ({ platform, signers }));
  return (
    <table className="w-full text-left text-xs">
      <tbody>
        {rows.map((row) => (
          <tr key={row.platform} className="align-top">
            <th scope="row" className="py-1 pr-2 font-medium">
              {row.platform}
            </th>
            <td className="py-1">
              <ul className="grid gap-0.5">
                {row.signers.map((s) => (
                  <li key={s.name}>
                    <a href={s.url} target="_blank" rel="noopener noreferrer" className="underline">
                      {s.name}
                    </a>{' '}
                    <span className="text-muted">{s.note}</span>
                  </li>
                ))}
              </ul>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="grid gap-1">
      <h3 className="font-semibold">{title}</h3>
      {children}
    </section>
  );
}

/** The footer's "Security info" popover. */
export function SecurityInfo() {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button type="button" className="underline">
          Security info
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          sideOffset={6}
          className="z-50 grid max-h-[70vh] w-[min(28rem,90vw)] gap-3 overflow-y-auto rounded-md border border-border bg-surface p-4 text-sm shadow-md"
        >
          <h2 className="text-base font-semibold">Security info</h2>
          <Section title="New here? It's simple.">
            <p>Pick a name and choose where your key lives. There is no sign-up form, no e-mail check and no server account.</p>
          </Section>
          <Section title="Your login options, honestly">
            <ul className="list-disc pl-5">
              <li>This computer's keyring: the key stays in the OS keychain of this computer. Most secure here, but you must export it to use it elsewhere.</li>
              <li>E-mail &amp; password: the key is derived from both, so it works on every device — but the password can never change, and anyone who guesses it holds your account.</li>
              <li>A signer app: the key lives in Clave, Amber, Alby Go or an extension. Safest for daily use across devices; it needs that app to answer.</li>
            </ul>
          </Section>
          <Section title="How Sorvalines is different">
            <p>Your notes, boards and settings belong to your key, not to an account on our servers. Any Nostr app can read them.</p>
          </Section>
          <Section title="Why key security matters">
            <p>Your secret key is your identity. Whoever has it can post as you, forever; it cannot be reset.</p>
          </Section>
          <Section title="How we protect your key">
            <p>Signer-only by default:</p>
            <ul className="list-disc pl-5">
              <li>The desktop app keeps keys in the OS keychain, signs natively and asks you in a native dialog before high-value actions.</li>
              <li>In a browser, a NIP-07 extension signs for the page.</li>
              <li>NIP-46 remote signers (Clave, Amber, Alby Go, nsecBunker, Keycast) keep the key on another device.</li>
            </ul>
          </Section>
          <Section title="Why you can't paste a secret key into the web app">
            <p>A key pasted into a web page can be read by anything that runs in that page. It is possible, hidden under "Not recommended", but a signer is the safe way.</p>
          </Section>
          <Section title="No account, no server">
            <p>Nothing to breach on our side: there is no user database. Your data sits on the relays you choose and on this device.</p>
          </Section>
          <Section title="More information — if you're at high risk">
            <ul className="list-disc pl-5">
              <li>Isolate the app: use a separate device or user account for it.</li>
              <li>Hide your network identity: route the app through a proxy or Tor.</li>
              <li>Keep your main key cold, in a signer that is offline most of the time.</li>
              <li>Remember the limits: relays see what you publish, and deletion requests are only requests.</li>
            </ul>
          </Section>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

export function LoginFooter() {
  return (
    <footer className="flex items-center justify-center gap-3 text-xs text-muted">
      <SecurityInfo />
      <span>build {BUILD_NUMBER}</span>
    </footer>
  );
}
