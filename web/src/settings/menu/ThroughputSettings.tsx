// "Throughput Settings": the performance presets and their details.
import { useState } from 'react';
import { Button, cn } from '../../ui/input';
import {
  AVATAR_SIZE_OPTIONS,
  currentPreset,
  IMAGE_SIZE_OPTIONS,
  INTERVAL_OPTIONS,
  MULTIPLIER_OPTIONS,
  PRESETS,
  presetNote,
  type MediaMode,
  type SizeChoice,
} from '../presets';

export interface ThroughputSettingsProps {
  mode: MediaMode;
  setMode: (m: MediaMode) => void;
  multiplier: number;
  setMultiplier: (n: number) => void;
  interval: number;
  setInterval: (n: number) => void;
  avatarCap: SizeChoice;
  setAvatarCap: (c: SizeChoice) => void;
  imageCap: SizeChoice;
  setImageCap: (c: SizeChoice) => void;
}

function Choices<T extends string | number>({ label, value, options, onChange }: { label: string; value: T; options: ReadonlyArray<{ value: T; label: string }>; onChange: (v: T) => void }) {
  return (
    <div className="grid gap-1" role="radiogroup" aria-label={label}>
      <span className="text-xs font-medium">{label}</span>
      <div className="flex flex-wrap gap-1">
        {options.map((o) => (
          <Button key={String(o.value)} size="sm" role="radio" aria-checked={o.value === value} variant={o.value === value ? 'default' : 'outline'} onClick={() => onChange(o.value)}>
            {o.label}
          </Button>
        ))}
      </div>
    </div>
  );
}

export function ThroughputSettings(p: ThroughputSettingsProps) {
  const current = currentPreset({ mode: p.mode, multiplier: p.multiplier, interval: p.interval, avatarCap: p.avatarCap, imageCap: p.imageCap });
  const [showDetails, setShowDetails] = useState(false);
  const details = showDetails || current === 'custom';
  return (
    <div className="grid gap-3 text-sm">
      <section className="grid gap-1.5" aria-label="Performance">
        <h4 className="font-medium">Performance</h4>
        <div className="flex flex-wrap gap-1">
          {PRESETS.map((preset) => (
            <Button
              key={preset.id}
              size="sm"
              variant={current === preset.id ? 'default' : 'outline'}
              aria-pressed={current === preset.id}
              onClick={() => {
                p.setMode(preset.config.mode);
                p.setMultiplier(preset.config.multiplier);
                p.setInterval(preset.config.interval);
                p.setAvatarCap(preset.config.avatarCap);
                p.setImageCap(preset.config.imageCap);
                setShowDetails(false);
              }}
            >
              {preset.label}
            </Button>
          ))}
          <Button size="sm" variant={current === 'custom' ? 'default' : 'outline'} aria-pressed={current === 'custom'} onClick={() => setShowDetails((s) => !s)}>
            Custom
          </Button>
        </div>
        <p className="text-xs text-muted">{presetNote(current)}</p>
      </section>
      {details && (
        <div className={cn('grid gap-2')} data-testid="throughput-details">
          <Choices label="Feed load multiplier" value={p.multiplier} options={MULTIPLIER_OPTIONS} onChange={p.setMultiplier} />
          <Choices label="Autofetch interval" value={p.interval} options={INTERVAL_OPTIONS} onChange={p.setInterval} />
          <Choices label="Avatar file size max" value={p.avatarCap} options={AVATAR_SIZE_OPTIONS} onChange={p.setAvatarCap} />
          <Choices label="Image file size max" value={p.imageCap} options={IMAGE_SIZE_OPTIONS} onChange={p.setImageCap} />
        </div>
      )}
    </div>
  );
}
