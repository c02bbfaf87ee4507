// Scan to zap: read a Lightning QR code with the camera (or from an image or
// pasted text) and pay it through the connected wallet. Loaded on first use.
import jsQR from 'jsqr';
import { Dialog } from 'radix-ui';
import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from '../ui/notices';
import { Button, TextInput } from '../ui/input';
import { AmountPicker, MESSAGE_LIMIT } from './AmountPicker';
import { lightningLabel, parseLightning, type ParsedLightning } from './lightning';
import { fetchInvoice } from './lnurl';
import { friendlyPaymentError } from './nwc';
import { useWallet } from './walletContext';
import { PayAgainDialog } from './ZapDialog';
import { clearTimedOut, MAY_STILL_PAY, notePaymentError, paymentTimedOut, scanTarget } from './zapState';

export const SCAN_INTERVAL_MS = 150;
export const NOT_LIGHTNING = "That code isn't a Lightning invoice or address.";

/** The text of a QR code in an image, normal or inverted; null when there is none. */
export function decodeQr(image: ImageData): string | null {
  return jsQR(image.data, image.width, image.height, { inversionAttempts: 'attemptBoth' })?.data ?? null;
}

/** The user's text for a camera failure. */
export function cameraErrorText(err: unknown): string {
  const name = err instanceof DOMException || err instanceof Error ? err.name : '';
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'Camera permission was denied. You can paste the code instead.';
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'No camera found. You can paste the code instead.';
  return 'Could not start the camera. You can paste the code instead.';
}

function frameOf(source: CanvasImageSource, width: number, height: number, canvas: HTMLCanvasElement): ImageData | null {
  if (width === 0 || height === 0) return null;
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  ctx.drawImage(source, 0, 0, width, height);
  return ctx.getImageData(0, 0, width, height);
}

function ScanToZapDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const wallet = useWallet();
  const videoRef = useRef<HTMLVideoElement | null>(null);
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const streamRef = useRef<MediaStream | null>(null);
  const [cameraError, setCameraError] = useState<string | null>(null);
  const [cameraOn, setCameraOn] = useState(false);
  const [scanned, setScanned] = useState<{ text: string; parsed: ParsedLightning } | null>(null);
  const [readError, setReadError] = useState<string | null>(null);
  const [pasted, setPasted] = useState('');
  const [amount, setAmount] = useState(21);
  const [message, setMessage] = useState('');
  const [paying, setPaying] = useState(false);
  const [payError, setPayError] = useState<string | null>(null);
  const [askAgain, setAskAgain] = useState(false);
  const [retry, setRetry] = useState(0);

  const stopCamera = useCallback(() => {
    for (const t of streamRef.current?.getTracks() ?? []) t.stop();
    streamRef.current = null;
    setCameraOn(false);
  }, []);

  const accept = useCallback(
    (text: string) => {
      const parsed = parseLightning(text);
      if (!parsed) {
        setReadError(NOT_LIGHTNING);
        return false;
      }
      setReadError(null);
      setScanned({ text, parsed });
      stopCamera();
      return true;
    },
    [stopCamera],
  );

  useEffect(() => {
    if (!open || !wallet.isConnected || scanned) return;
    if (!navigator.mediaDevices?.getUserMedia) {
      setCameraError('This device has no camera available to the app.');
      return;
    }
    let alive = true;
    let timer: ReturnType<typeof setInterval> | undefined;
    setCameraError(null);
    navigator.mediaDevices
      .getUserMedia({ video: { facingMode: { ideal: 'environment' } }, audio: false })
      .then(async (stream) => {
        if (!alive) {
          for (const t of stream.getTracks()) t.stop();
          return;
        }
        streamRef.current = stream;
        setCameraOn(true);
        const video = videoRef.current;
        if (!video) return;
        video.srcObject = stream;
        await video.play().catch(() => {});
        timer = setInterval(() => {
          const canvas = (canvasRef.current ??= document.createElement('canvas'));
          const frame = frameOf(video, video.videoWidth, video.videoHeight, canvas);
          const text = frame ? decodeQr(frame) : null;
          if (text !== null && accept(text)) clearInterval(timer);
        }, SCAN_INTERVAL_MS);
      })
      .catch((err: unknown) => alive && setCameraError(cameraErrorText(err)));
    return () => {
      alive = false;
      if (timer) clearInterval(timer);
      stopCamera();
    };
  }, [open, wallet.isConnected, scanned, retry, accept, stopCamera]);

  const reset = () => {
    stopCamera();
    setScanned(null);
    setReadError(null);
    setPasted('');
    setAmount(21);
    setMessage('');
    setPayError(null);
    setCameraError(null);
  };

  const close = () => {
    reset();
    onOpenChange(false);
  };

  const readImage = async (file: File) => {
    try {
      const bitmap = await createImageBitmap(file);
      const frame = frameOf(bitmap, bitmap.width, bitmap.height, (canvasRef.current ??= document.createElement('canvas')));
      const text = frame ? decodeQr(frame) : null;
      if (text === null) setReadError('No QR code found in that image.');
      else accept(text);
    } catch {
      setReadError('Could not read that image');
    }
  };

  const fixed = scanned?.parsed.type === 'invoice' ? scanned.parsed.amountSats : undefined;
  const sats = fixed ?? amount;
  const target = scanned ? scanTarget(scanned.text) : '';

  const pay = async () => {
    if (!scanned) return;
    setAskAgain(false);
    setPaying(true);
    setPayError(null);
    try {
      const p = scanned.parsed;
      if (p.type === 'invoice') {
        await wallet.payInvoice(p.invoice, p.amountSats === undefined ? { amountMillisats: sats * 1000 } : {});
      } else {
        await wallet.payInvoice(await fetchInvoice(p.url, sats, message));
      }
      clearTimedOut(target);
      toast({ title: 'Payment sent', description: `${sats} sats` });
      close();
    } catch (err) {
      notePaymentError(target, err);
      setPayError(friendlyPaymentError(err));
    } finally {
      setPaying(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={(o) => (o ? onOpenChange(true) : close())}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-full max-w-sm -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg bg-surface p-5 text-sm">
          <Dialog.Title className="text-lg font-semibold">Scan to zap</Dialog.Title>
          <Dialog.Description className="text-muted">
            {scanned ? 'Check the details before paying.' : 'Point the camera at a Lightning QR code.'}
          </Dialog.Description>
          {!wallet.isConnected ? (
            <div className="grid gap-2">
              <p>Connect a wallet to send payments.</p>
              <Button
                onClick={() => {
                  close();
                  wallet.openWalletSettings();
                }}
              >
                Connect Wallet
              </Button>
            </div>
          ) : scanned ? (
            <div className="grid gap-3">
              <div>
                <p className="text-xs text-muted">Paying</p>
                <p className="break-all font-medium">{lightningLabel(scanned.parsed)}</p>
              </div>
              {fixed !== undefined ? (
                <p>This invoice sets its own amount.</p>
              ) : (
                <>
                  <AmountPicker amount={amount} onAmount={setAmount} />
                  {scanned.parsed.type !== 'invoice' && (
                    <textarea
                      className="min-h-16 rounded-md border border-border bg-background p-2"
                      placeholder="Add a message (optional)"
                      aria-label="Add a message (optional)"
                      maxLength={MESSAGE_LIMIT}
                      value={message}
                      onChange={(e) => setMessage(e.target.value.slice(0, MESSAGE_LIMIT))}
                    />
                  )}
                </>
              )}
              {paymentTimedOut(target) && <p className="text-xs text-amber-700 dark:text-amber-400">{MAY_STILL_PAY}</p>}
              {payError && <p className="text-xs text-red-600">{payError}</p>}
              <div className="flex gap-2">
                <Button variant="outline" onClick={reset} disabled={paying}>
                  Scan again
                </Button>
                <Button disabled={paying} onClick={() => (paymentTimedOut(target) ? setAskAgain(true) : void pay())}>
                  {paying ? 'Paying…' : `Pay ${sats} sats`}
                </Button>
              </div>
            </div>
          ) : (
            <div className="grid gap-3">
              <div className="grid aspect-square place-items-center overflow-hidden rounded-md bg-black/80 text-center text-xs text-white">
                <video ref={videoRef} muted playsInline className={cameraOn ? 'size-full object-cover' : 'hidden'} />
                {!cameraOn && (
                  <div className="grid gap-2 p-4">
                    <p>{cameraError ?? 'Camera off — paste a code or pick an image below.'}</p>
                    <Button size="sm" variant="secondary" onClick={() => setRetry((n) => n + 1)}>
                      Retry camera
                    </Button>
                  </div>
                )}
              </div>
              {readError && <p className="text-xs text-red-600">{readError}</p>}
              <div className="flex gap-2">
                <TextInput
                  placeholder="…or paste an invoice or address"
                  aria-label="…or paste an invoice or address"
                  value={pasted}
                  onChange={(e) => setPasted(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') accept(pasted);
                  }}
                />
                <Button variant="outline" onClick={() => accept(pasted)}>
                  Use
                </Button>
              </div>
              <label className="cursor-pointer text-center text-xs underline">
                Scan an image instead
                <input
                  type="file"
                  accept="image/*"
                  className="sr-only"
                  onChange={(e) => {
                    const file = e.target.files?.[0];
                    e.target.value = '';
                    if (file) void readImage(file);
                  }}
                />
              </label>
            </div>
          )}
          <PayAgainDialog open={askAgain} onCancel={() => setAskAgain(false)} onConfirm={() => void pay()} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export { ScanToZapDialog };
export default ScanToZapDialog;
