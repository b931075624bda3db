// A date text field: typed text is committed when it normalizes to a date, and a calendar picks
// a day. The value is always a "YYYY-MM-DD" text.
import { Popover as BasePopover } from '@base-ui/react/popover';
import { Calendar03Icon } from '@hugeicons/core-free-icons';
import { useState, type ReactNode } from 'react';
import { DayPicker } from 'react-day-picker';
import 'react-day-picker/style.css';
import { formatDateLabel, formatDateText, normalizeDateText, parseDateText } from '../../lib/dates.ts';
import { buttonClass } from '../ui/button.tsx';
import { cn } from '../ui/cn.ts';
import { Icon } from '../ui/icon.tsx';

const FIRST_MONTH = new Date(1800, 0, 1);

export interface DateFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  accessory?: ReactNode;
}

// The typed text: it follows the value, and a commit keeps it only when it reads as a date.
function useTypedDate(value: string, onChange: (value: string) => void) {
  const [typed, setTyped] = useState(value);
  const [seenValue, setSeenValue] = useState(value);
  if (seenValue !== value) {
    setSeenValue(value);
    setTyped(value);
  }
  const commit = () => {
    const normal = normalizeDateText(typed);
    if (normal === null) {
      setTyped(value);
      return;
    }
    setTyped(normal);
    if (normal !== value) onChange(normal);
  };
  return { typed, setTyped, commit };
}

function CalendarButton({ label, value, onChange }: Pick<DateFieldProps, 'label' | 'value' | 'onChange'>) {
  const [calendarOpen, setCalendarOpen] = useState(false);
  const selected = parseDateText(value) ?? undefined;
  const lastMonth = new Date(new Date().getFullYear() + 1, 11, 1);
  return (
    <BasePopover.Root modal open={calendarOpen} onOpenChange={setCalendarOpen}>
      <BasePopover.Trigger
        aria-label={`Open ${label} calendar, ${formatDateLabel(value)}`}
        className={buttonClass('outline', 'icon-sm')}
      >
        <Icon icon={Calendar03Icon} size={14} />
      </BasePopover.Trigger>
      <BasePopover.Portal>
        <BasePopover.Positioner align="start" sideOffset={6} className="z-[60]">
          <BasePopover.Popup
            className="date-popover rounded-lg border border-border bg-popover p-2 text-popover-foreground shadow-lg outline-hidden"
            onPointerDown={(event) => event.stopPropagation()}
          >
            <DayPicker
              mode="single"
              selected={selected}
              defaultMonth={selected}
              captionLayout="dropdown"
              startMonth={FIRST_MONTH}
              endMonth={lastMonth}
              onSelect={(day) => {
                if (day === undefined) return;
                onChange(formatDateText(day));
                setCalendarOpen(false);
              }}
              className={cn('veltrane-calendar')}
            />
          </BasePopover.Popup>
        </BasePopover.Positioner>
      </BasePopover.Portal>
    </BasePopover.Root>
  );
}

export function DateField({ id, label, value, onChange, accessory }: DateFieldProps) {
  const { typed, setTyped, commit } = useTypedDate(value, onChange);
  return (
    <div className="date-field flex min-w-0 flex-col gap-1">
      <div className="flex min-h-5 items-center justify-between gap-2">
        <label htmlFor={id} className="text-[11px] font-medium text-muted-foreground">
          {label}
        </label>
        {accessory}
      </div>
      <div className="flex items-center gap-1">
        <input
          id={id}
          type="text"
          value={typed}
          placeholder="YYYY-MM-DD"
          inputMode="numeric"
          autoComplete="off"
          spellCheck={false}
          aria-label={`${label} date`}
          aria-invalid={typed !== '' && normalizeDateText(typed) === null}
          onChange={(event) => setTyped(event.target.value)}
          onBlur={commit}
          onKeyDown={(event) => {
            if (event.key !== 'Enter') return;
            event.preventDefault();
            commit();
          }}
          className="h-8 w-full min-w-0 rounded-md border border-input bg-card px-2.5 text-xs tabular-nums text-foreground outline-hidden placeholder:text-muted-foreground focus-visible:border-ring aria-invalid:border-destructive"
        />
        <CalendarButton label={label} value={value} onChange={onChange} />
      </div>
    </div>
  );
}
