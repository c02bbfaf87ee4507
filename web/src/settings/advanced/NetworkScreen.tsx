// "Network Privacy & Proxies": the native proxy and kill-switch, the activity
// log and screen-capture setting (desktop), the image proxy and the video-title
// lookup (everywhere).
import { useEffect, useState } from 'react';
import {
  errorText,
  isFileLogging,
  isVessa,
  setFileLogging,
  vessaGetContentProtected,
  vessaGetProxy,
  vessaGetProxyRequired,
  vessaProxyLoadFailed,
  vessaProxyWebviewUnprotected,
  vessaSetContentProtected,
  vessaSetProxy,
  vessaSetProxyRequired,
} from '../../bridge';
import { idbGetSync, STORAGE_KEYS, useDeviceStoredValue } from '../../storage';
import { toast } from '../../ui/notices';
import { DESKTOP_BUILD_STAMP } from '../../desktop/update';
import { Button, TextInput } from '../../ui/input';
import { buildLine } from '../presets';
import {
  currentTitleEndpoint,
  IMAGE_PROXY_EXAMPLE,
  IMAGE_PROXY_KEY,
  setImageProxyTemplate,
  setTitleEndpoint,
  SITE_LABEL,
  SITE_TITLE_PROXY,
  TITLE_PROXY_KEY,
  validateImageProxyTemplate,
  validateTitleEndpoint,
} from '../templates';
import { Note, ScreenHeader, SwitchRow } from './parts';

export const CAPTURE_LINUX_NOTE = 'Saved. This Linux desktop offers no way to hide a window from screen capture, so screenshots still work.';

function storedTemplate(key: string): string {
  try {
    return idbGetSync(key) ?? localStorage.getItem(key) ?? '';
  } catch {
    return '';
  }
}

const destructive = (title: string, description?: string) => toast({ title, ...(description ? { description } : {}), variant: 'destructive' });

function DesktopNetwork() {
  const [field, setField] = useState('');
  const [saved, setSaved] = useState<string | null>(null);
  const [required, setRequired] = useState(false);
  const [loadFailed, setLoadFailed] = useState(false);
  const [unprotected, setUnprotected] = useState(false);
  const [capture, setCapture] = useState(true);
  const [busy, setBusy] = useState(false);
  // The switch shows what the bridge holds (decided at start); opening the screen changes nothing.
  const [logging, setLogging] = useState(isFileLogging);
  const [, setStoredLogging] = useDeviceStoredValue<boolean>(STORAGE_KEYS.FILE_LOGGING, false);

  const refresh = async () => {
    const [proxy, req, failed, unprot, prot] = await Promise.all([
      vessaGetProxy(),
      vessaGetProxyRequired(),
      vessaProxyLoadFailed(),
      vessaProxyWebviewUnprotected(),
      vessaGetContentProtected(),
    ]);
    setSaved(proxy);
    setField(proxy ?? '');
    setRequired(req);
    setLoadFailed(failed);
    setUnprotected(unprot);
    setCapture(prot);
  };

  useEffect(() => {
    void refresh();
  }, []);

  const saveProxy = async () => {
    const value = field.trim();
    setBusy(true);
    try {
      await vessaSetProxy(value === '' ? null : value);
      if (value) {
        toast({
          title: 'Proxy enabled',
          description: 'Native relay connections route through SOCKS5 immediately. Restart the app to also route in-app WebView traffic (images, embeds).',
        });
      } else {
        toast({ title: 'Proxy cleared', description: 'Direct relay connections restored. Restart the app to stop routing WebView traffic through the proxy.' });
      }
      await refresh();
    } catch (err) {
      destructive('Invalid proxy URL', errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const clearProxy = async () => {
    setBusy(true);
    try {
      await vessaSetProxy(null);
      toast({ title: 'Proxy cleared', description: 'Direct relay connections restored. Restart the app to stop routing WebView traffic through the proxy.' });
      await refresh();
    } catch (err) {
      destructive('Failed to clear proxy', errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const flipRequired = async (next: boolean) => {
    try {
      await vessaSetProxyRequired(next);
      setRequired(next);
      toast(
        next
          ? { title: 'Proxy now required', description: 'Native relay queries will FAIL rather than connect directly if the proxy is unset or unreachable.' }
          : { title: 'Proxy requirement off', description: 'Native relay queries may fall back to a direct connection.' },
      );
      setUnprotected(await vessaProxyWebviewUnprotected());
    } catch (err) {
      destructive('Failed to update setting', errorText(err));
    }
  };

  const flipLogging = async (next: boolean) => {
    const answer = await setFileLogging(next);
    setLogging(answer);
    setStoredLogging(answer);
    if (answer !== next) {
      destructive('Failed to update setting');
      return;
    }
    toast(
      answer
        ? { title: 'Activity log on', description: 'Console output is being written to debug.log on this device. Turn it off when you are done troubleshooting.' }
        : { title: 'Activity log off', description: 'Logging stopped and the existing log file was cleared.' },
    );
  };

  const flipCapture = async (next: boolean) => {
    if (!(await vessaSetContentProtected(next))) {
      destructive('Failed to update setting');
      return;
    }
    setCapture(next);
    toast({ title: next ? 'Screenshot protection on' : 'Screenshot protection off', description: CAPTURE_LINUX_NOTE });
  };

  const trimmed = field.trim();
  const iso = buildLine(DESKTOP_BUILD_STAMP);
  return (
    <div className="grid gap-3">
      <div className="grid gap-1.5">
        <label htmlFor="proxy-url" className="text-sm font-medium">
          SOCKS5 Proxy URL <span className="text-muted">(expert)</span>
        </label>
        <TextInput id="proxy-url" value={field} placeholder="socks5h://127.0.0.1:9050" onChange={(e) => setField(e.target.value)} spellCheck={false} />
        <p className="text-xs text-muted">
          Use socks5h:// so that host names are resolved by the proxy, not on this device. Native relay connections follow at once; the in-app
          web view after a restart. Relay TLS is checked against the system's certificate store.
        </p>
        <div className="flex gap-2">
          <Button size="sm" disabled={busy || trimmed === (saved ?? '')} onClick={() => void saveProxy()}>
            {trimmed ? 'Save' : 'Disable proxy'}
          </Button>
          {saved && (
            <Button size="sm" variant="outline" disabled={busy} onClick={() => void clearProxy()}>
              Clear
            </Button>
          )}
        </div>
        {saved && (
          <p className="text-xs">
            Active: <code className="break-all">{saved}</code> (native relay sockets live; WebView traffic after restart)
          </p>
        )}
        {loadFailed && <Note tone="warn">⚠ The saved proxy config failed to load — your proxy setting may not be active. Re-save it above.</Note>}
        {unprotected && (
          <Note tone="warn">
            ⚠ Proxy is REQUIRED but this session's window is NOT proxied. Native relay queries are still blocked from going direct, but images, embeds
            and any browser-side connections are going out over clearnet. Set a valid proxy above and restart the app.
          </Note>
        )}
      </div>
      <SwitchRow
        label="Require proxy (kill-switch)"
        description="When on, relay connections fail instead of falling back to a direct connection if the proxy is unset or unreachable. Publishing from this window is refused while it is not routed through the proxy."
        checked={required}
        onChange={(v) => void flipRequired(v)}
      />
      <p className="select-text text-xs text-muted" title={`Build id — matches the deployed sorvalines-${DESKTOP_BUILD_STAMP}`}>
        {iso}
      </p>
      <SwitchRow
        label="Write activity log to disk"
        description='Off by default. Console output — including relays queried, RSS subscription addresses and activity times — is written in plain text to "debug.log" in the app&apos;s data folder. Turning it off deletes the file.'
        checked={logging}
        onChange={(v) => void flipLogging(v)}
      />
      <SwitchRow
        label="Hide window from screen capture"
        description="Stored for the next start of the app. This Linux desktop offers no way to hide a window from screen capture, so screenshots keep working."
        checked={capture}
        onChange={(v) => void flipCapture(v)}
      />
    </div>
  );
}

function BrowserNetwork() {
  return (
    <div className="grid gap-2 text-sm">
      <p>
        Browser networking can't be proxied from inside the page. To route everything, use{' '}
        <a className="text-accent underline" href="https://www.torproject.org/" target="_blank" rel="noopener noreferrer">
          Tor Browser
        </a>
        .
      </p>
      <p className="text-xs text-muted">
        The activity-log and screenshot-protection toggles are desktop-app features: browsers offer no API to block screenshots or write a local
        log file. The Android app has a "Block screenshots" toggle here; in a browser, your OS screenshot tools always work.
      </p>
    </div>
  );
}

function ImageProxySection() {
  const [saved, setSaved] = useState(() => storedTemplate(IMAGE_PROXY_KEY));
  const [field, setField] = useState(saved);
  const save = () => {
    const error = validateImageProxyTemplate(field);
    if (error) {
      destructive(error);
      return;
    }
    setImageProxyTemplate(field);
    const next = field.trim();
    setSaved(next);
    setField(next);
    toast({ title: next ? 'Image proxy enabled' : 'Image proxy cleared' });
  };
  const off = () => {
    setImageProxyTemplate('');
    setSaved('');
    setField('');
    toast({ title: 'Image proxy off' });
  };
  return (
    <div className="grid gap-1.5">
      <label htmlFor="image-proxy" className="text-sm font-medium">
        Image Proxy URL template
      </label>
      <TextInput id="image-proxy" value={field} placeholder={IMAGE_PROXY_EXAMPLE} onChange={(e) => setField(e.target.value)} spellCheck={false} />
      <p className="text-xs text-muted">
        Every avatar, image and video address goes through this proxy ({'{url}'} is replaced by the original address). Image-only proxies cannot
        serve video.
      </p>
      <div className="flex gap-2">
        <Button size="sm" disabled={field.trim() === saved} onClick={save}>
          {field.trim() ? 'Save' : 'Disable image proxy'}
        </Button>
        {saved && (
          <Button size="sm" variant="outline" onClick={off}>
            Turn off
          </Button>
        )}
      </div>
      {saved && (
        <p className="text-xs">
          Active: <code className="break-all">{saved}</code>
        </p>
      )}
    </div>
  );
}

function TitleProxySection() {
  const [saved, setSaved] = useState(() => storedTemplate(TITLE_PROXY_KEY));
  const [field, setField] = useState(saved);
  const apply = (text: string, notice: string) => {
    setTitleEndpoint(text);
    setSaved(text.trim());
    setField(text.trim());
    toast({ title: notice });
  };
  const save = () => {
    const error = validateTitleEndpoint(field);
    if (error) {
      destructive(error);
      return;
    }
    apply(field, field.trim() ? 'Video titles enabled' : 'Video titles off');
  };
  return (
    <div className="grid gap-1.5">
      <label htmlFor="title-proxy" className="text-sm font-medium">
        YouTube title proxy
      </label>
      <TextInput id="title-proxy" value={field} placeholder={SITE_TITLE_PROXY} onChange={(e) => setField(e.target.value)} spellCheck={false} />
      <p className="text-xs text-muted">
        The endpoint sees which videos appear in your feed. Leave it blank to turn titles off: then no request is made. A plain URL is called with
        POST; a template with {'{url}'} with GET.
      </p>
      <div className="flex flex-wrap gap-2">
        <Button size="sm" disabled={field.trim() === saved} onClick={save}>
          Save
        </Button>
        <Button
          size="sm"
          variant="outline"
          disabled={currentTitleEndpoint() === SITE_TITLE_PROXY && saved === SITE_TITLE_PROXY}
          onClick={() => apply(SITE_TITLE_PROXY, `Video titles enabled via ${SITE_LABEL}`)}
        >
          Use sorvalines proxy
        </Button>
        {saved && (
          <Button size="sm" variant="outline" onClick={() => apply('', 'Video titles off')}>
            Turn off
          </Button>
        )}
      </div>
      {saved && (
        <p className="text-xs">
          Active: <code className="break-all">{saved}</code>
        </p>
      )}
    </div>
  );
}

export function NetworkScreen({ onBack }: { onBack: () => void }) {
  return (
    <div className="grid gap-4">
      <ScreenHeader title="Network Privacy & Proxies" onBack={onBack} backLabel="← Back" />
      <Note>
        <strong>Tor hides your IP. It does not hide your identity.</strong> Every event you publish still carries your public key, so anything you
        sign is linked to you whichever network it travels over.
      </Note>
      {isVessa ? <DesktopNetwork /> : <BrowserNetwork />}
      <ImageProxySection />
      <TitleProxySection />
    </div>
  );
}
