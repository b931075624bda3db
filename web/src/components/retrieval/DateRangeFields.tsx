// A start and an end date with optional preset ranges and a note beneath.
import type { ReactNode } from 'react';
import type { DateRange } from '../../lib/dates.ts';
import { Button } from '../ui/button.tsx';
import { DateField } from './DateField.tsx';

export interface DatePreset extends DateRange {
  id: string;
  label: string;
}

export interface DateRangeFieldsProps {
  idPrefix: string;
  startDate: string;
  endDate: string;
  onStartDateChange: (date: string) => void;
  onEndDateChange: (date: string) => void;
  onRangeChange?: (startDate: string, endDate: string) => void;
  presets?: DatePreset[];
  note?: string | null;
  layout?: 'grid' | 'inline';
  endAction?: ReactNode;
}

export function DateRangeFields({
  idPrefix,
  startDate,
  endDate,
  onStartDateChange,
  onEndDateChange,
  onRangeChange,
  presets = [],
  note,
  layout = 'grid',
  endAction,
}: DateRangeFieldsProps) {
  const applyPreset = (preset: DatePreset) => {
    if (onRangeChange !== undefined) return onRangeChange(preset.startDate, preset.endDate);
    onStartDateChange(preset.startDate);
    onEndDateChange(preset.endDate);
  };

  return (
    <div className="date-range flex flex-col gap-2">
      {presets.length > 0 && (
        <div role="group" aria-label="Date presets" className="date-presets flex flex-wrap gap-1">
          {presets.map((preset) => (
            <Button
              key={preset.id}
              variant="outline"
              size="sm"
              aria-pressed={preset.startDate === startDate && preset.endDate === endDate}
              className="aria-pressed:border-primary aria-pressed:bg-primary/10 aria-pressed:text-primary"
              onClick={() => applyPreset(preset)}
            >
              {preset.label}
            </Button>
          ))}
        </div>
      )}
      <div className={layout === 'grid' ? 'date-fields' : 'chart-date-fields'}>
        <DateField id={`${idPrefix}-start`} label="Start" value={startDate} onChange={onStartDateChange} />
        <DateField
          id={`${idPrefix}-end`}
          label="End"
          value={endDate}
          onChange={onEndDateChange}
          accessory={endAction}
        />
      </div>
      {note != null && <p className="retrieval-field-note">{note}</p>}
    </div>
  );
}
