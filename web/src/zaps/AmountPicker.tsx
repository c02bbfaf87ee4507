// Preset and custom amounts, shared by the zap and scan dialogs.
import { Button, TextInput, cn } from '../ui/input';

export const PRESETS = [21, 100, 500, 1_000, 5_000] as const;
export const presetLabel = (n: number) => (n >= 1_000 ? `${n / 1_000}k` : String(n));
export const MESSAGE_LIMIT = 280;

/** An amount held inside the given bounds (1 to 100,000,000 sats by default). */
export function clampAmount(n: number, min?: number, max?: number): number {
  const lo = Math.max(1, min ?? 1);
  const hi = Math.min(100_000_000, max ?? 100_000_000);
  if (!Number.isFinite(n)) return lo;
  return Math.min(hi, Math.max(lo, Math.round(n)));
}

export function AmountPicker({
  amount,
  onAmount,
  min,
  max,
}: {
  amount: number;
  onAmount(n: number): void;
  min?: number | undefined;
  max?: number | undefined;
}) {
  return (
    <div className="grid gap-2">
      <div className="flex flex-wrap gap-2" role="group" aria-label="Amount">
        {PRESETS.map((n) => (
          <Button
            key={n}
            size="sm"
            variant={amount === n ? 'default' : 'outline'}
            className={cn('min-w-12')}
            onClick={() => onAmount(clampAmount(n, min, max))}
          >
            {presetLabel(n)}
          </Button>
        ))}
      </div>
      <label className="flex items-center gap-2 text-sm">
        <span className="sr-only">Custom amount</span>
        <TextInput
          type="number"
          min={1}
          max={100_000_000}
          placeholder="Custom amount"
          aria-label="Custom amount"
          value={PRESETS.includes(amount as (typeof PRESETS)[number]) ? '' : String(amount)}
          onChange={(e) => {
            const n = Number(e.target.value);
            if (e.target.value !== '' && Number.isFinite(n)) onAmount(clampAmount(n, min, max));
          }}
        />
        <span className="text-muted">sats</span>
      </label>
    </div>
  );
}
