// A Lightning invoice as a QR code (the upper-cased "LIGHTNING:" address).
import { useEffect, useState } from 'react';
import QRCode from 'qrcode';

export function InvoiceQr({ value, size = 240, label }: { value: string; size?: number; label: string }) {
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let alive = true;
    setFailed(false);
    QRCode.toDataURL(value, { width: size, margin: 2, errorCorrectionLevel: 'M', color: { dark: '#000000', light: '#ffffff' } })
      .then((url) => alive && setSrc(url))
      .catch(() => alive && setFailed(true));
    return () => {
      alive = false;
    };
  }, [value, size]);
  if (failed) return <p className="text-sm text-red-600">Couldn't render the QR code — copy the invoice instead.</p>;
  return src ? <img src={src} width={size} height={size} alt={label} className="mx-auto rounded bg-white" /> : <div style={{ width: size, height: size }} className="mx-auto animate-pulse rounded bg-surface-2" aria-label={label} />;
}
