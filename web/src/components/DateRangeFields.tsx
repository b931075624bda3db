// Start and end date fields. A typed date is committed on leaving the field or on Enter; a text
// that is not a date reverts to the value.
import { useState, type KeyboardEvent, type ReactNode } from 'react';
import { parseDateText } from '../lib/dates.ts';
import { cn } from './ui/cn.ts';

interface DateFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  accessory?: ReactNode;
}

function DateField({ id, label, value, onChange, accessory }: DateFieldProps) {
  const [typed, setTyped] = useState({ value, text: value });
  const text = typed.value === value ? typed.text : value;
  const commit = () => {
    const trimmed = text.trim();
    if (parseDateText(trimmed) !== null) {
      setTyped({ value: trimmed, text: trimmed });
      if (trimmed !== value) onChange(trimmed);
    } else {
      setTyped({ value, text: value });
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    commit();
  };
  return (
    <div className="date-field">
      <div className="date-field-heading">
        <label htmlFor={id}>{label}</label>
        {accessory}
      </div>
      <input
        id={id}
        className="date-field-input"
        value={text}
        placeholder="YYYY-MM-DD"
        inputMode="numeric"
        autoComplete="off"
        spellCheck={false}
        aria-label={`${label} date`}
        aria-invalid={text !== '' && parseDateText(text.trim()) === null}
        onChange={(event) => setTyped({ value, text: event.target.value })}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}

export interface DateRangeFieldsProps {
  idPrefix: string;
  startDate: string;
  endDate: string;
  onStartDateChange: (date: string) => void;
  onEndDateChange: (date: string) => void;
  layout?: 'grid' | 'inline';
  endAction?: ReactNode;
}

export function DateRangeFields(props: DateRangeFieldsProps) {
  const { idPrefix, layout = 'grid' } = props;
  return (
    <div className={cn(layout === 'inline' ? 'chart-date-fields' : 'date-fields')}>
      <DateField id={`${idPrefix}-start`} label="Start" value={props.startDate} onChange={props.onStartDateChange} />
      <DateField
        id={`${idPrefix}-end`}
        label="End"
        value={props.endDate}
        onChange={props.onEndDateChange}
        accessory={props.endAction}
      />
    </div>
  );
}
