// The small pieces of the detail panels' rails.
import { Cancel01Icon, Copy01Icon, RefreshIcon } from '@hugeicons/core-free-icons';
import type { ReactNode } from 'react';
import { seriesFailureWords } from '../../lib/seriesFailure.ts';
import { useCopied } from '../../lib/useCopied.ts';
import { DateRangeFields } from '../retrieval/DateRangeFields.tsx';
import { Alert } from '../ui/alert.tsx';
import { Badge } from '../ui/badge.tsx';
import { Button } from '../ui/button.tsx';
import { cn } from '../ui/cn.ts';
import { Icon } from '../ui/icon.tsx';
import { ReasonTooltip } from '../ui/reason-tooltip.tsx';
import { ToggleGroup, ToggleItem } from '../ui/toggle-group.tsx';

export function CopyButton({ value, label }: { value: string; label: string }) {
  const { copied, copy } = useCopied();
  return (
    <Button
      variant="ghost"
      size={copied ? 'sm' : 'icon-sm'}
      aria-label={copied ? 'Copied' : label}
      className="copy-button"
      onClick={() => void copy(value)}
    >
      {copied ? 'Copied' : <Icon icon={Copy01Icon} size={14} />}
    </Button>
  );
}

export function RailGroup({ label, note, children }: { label: string; note?: string; children: ReactNode }) {
  return (
    <div className="chart-rail-group">
      <div className="chart-rail-caption">{label}</div>
      {children}
      {note !== undefined && <div className="chart-rail-note">{note}</div>}
    </div>
  );
}

export function RailToggleItem({ value, reason, children }: { value: string; reason: string | null; children: ReactNode }) {
  return (
    <ReasonTooltip reason={reason} side="right">
      <ToggleItem value={value} disabled={reason !== null} className="rail-toggle-item">
        {children}
      </ToggleItem>
    </ReasonTooltip>
  );
}

// A vertical, full-width group where pressing the pressed item changes nothing.
export function RailToggleGroup<V extends string>({
  label,
  value,
  onChange,
  children,
}: {
  label: string;
  value: V | null;
  onChange: (value: V) => void;
  children: ReactNode;
}) {
  return (
    <ToggleGroup
      aria-label={label}
      orientation="vertical"
      className="rail-toggle-group"
      value={value === null ? [] : [value]}
      onValueChange={(next) => {
        const chosen = next[0] as V | undefined;
        if (chosen !== undefined && chosen !== value) onChange(chosen);
      }}
    >
      {children}
    </ToggleGroup>
  );
}

export function ViewToggle({ view, onChange }: { view: SeriesView; onChange: (view: SeriesView) => void }) {
  return (
    <RailGroup label="View">
      <RailToggleGroup label="Series view" value={view} onChange={onChange}>
        <RailToggleItem value="plot" reason={null}>
          Plot
        </RailToggleItem>
        <RailToggleItem value="table" reason={null}>
          Table
        </RailToggleItem>
      </RailToggleGroup>
    </RailGroup>
  );
}

export type SeriesView = 'plot' | 'table';

export type Period = 'recent' | 'historical';

// The Period switch: the recent observations, with the reason they are off where they are, or
// the historical record.
export function PeriodToggle({
  label,
  note,
  value,
  onChange,
  recentName,
  recentReason,
}: {
  label: string;
  note?: string;
  value: Period;
  onChange: (period: Period) => void;
  recentName: string;
  recentReason: string | null;
}) {
  return (
    <RailGroup label="Period" note={note}>
      <RailToggleGroup label={label} value={value} onChange={onChange}>
        <RailToggleItem value="recent" reason={recentReason}>
          {recentName}
        </RailToggleItem>
        <RailToggleItem value="historical" reason={null}>
          Historical
        </RailToggleItem>
      </RailToggleGroup>
    </RailGroup>
  );
}

export function RefreshButton({ fetching, disabled, onRefresh }: { fetching: boolean; disabled: boolean; onRefresh: () => void }) {
  return (
    <Button
      variant="ghost"
      size="icon-sm"
      aria-label={fetching ? 'Loading' : 'Refresh'}
      disabled={disabled || fetching}
      onClick={onRefresh}
    >
      <Icon icon={RefreshIcon} size={14} spinning={fetching} />
    </Button>
  );
}

export function Fact({ label, children }: { label: string; children: ReactNode }) {
  return (
    <>
      <dt>{label}</dt>
      <dd>{children}</dd>
    </>
  );
}

export function RailSection({ title, children, className }: { title: string; children: ReactNode; className?: string }) {
  return (
    <section className={cn('rail-section', className)} aria-label={title}>
      <h3 className="rail-section-title">{title}</h3>
      {children}
    </section>
  );
}

// Opens in a new window without a referrer; inside the shell through its opener.
export function OutsideLink({ href, children, onOpen }: { href: string; children: ReactNode; onOpen: (url: string) => void }) {
  return (
    <a
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      referrerPolicy="no-referrer"
      className="rail-outside-link"
      onClick={(event) => {
        event.preventDefault();
        onOpen(href);
      }}
    >
      {children}
    </a>
  );
}

// The chart body: the series view dimmed under a spinner while a new answer loads.
export function ChartBody({ loading, source, children }: { loading: boolean; source: string | null; children: ReactNode }) {
  return (
    <div className={cn('chart-body', loading && 'is-loading')}>
      {loading && <span className="chart-spinner" role="status" aria-label="Loading" />}
      <div className="chart-body-view">{children}</div>
      <div className="chart-source-line">{source ?? ''}</div>
    </div>
  );
}
// The rail's header: the identifier with its copy button and badges, the close button, the
// title and the place line with an optional coordinates copy.
export function RailHeader({
  identifier,
  copyValue,
  badge,
  title,
  place,
  coordinates,
  onClose,
}: {
  identifier: string;
  copyValue: string;
  badge: string | null;
  title: string;
  place: string;
  coordinates: string | null;
  onClose: () => void;
}) {
  return (
    <header className="rail-header">
      <div className="rail-header-row">
        <Badge variant="secondary" className="station-id-badge">
          {identifier}
        </Badge>
        <CopyButton value={copyValue} label="Copy station ID" />
        {badge && <Badge variant="outline">{badge}</Badge>}
        <Button variant="ghost" size="icon-sm" aria-label="Close station details" className="ml-auto" onClick={onClose}>
          <Icon icon={Cancel01Icon} size={14} />
        </Button>
      </div>
      <h2 className="rail-title">{title}</h2>
      <div className="rail-header-row rail-subtitle">
        <span>{place}</span>
        {coordinates !== null && <CopyButton value={coordinates} label="Copy coordinates" />}
      </div>
    </header>
  );
}

interface HistoricalQuery {
  isFetching: boolean;
  refetch: () => unknown;
}

// The historical dates in the chart rail, with the Refresh button of their query.
export function ChartDateRange({
  idPrefix,
  range,
  validation,
  query,
  onStartDateChange,
  onEndDateChange,
}: {
  idPrefix: string;
  range: { startDate: string; endDate: string };
  validation: string | null;
  query: HistoricalQuery;
  onStartDateChange: (date: string) => void;
  onEndDateChange: (date: string) => void;
}) {
  return (
    <DateRangeFields
      idPrefix={idPrefix}
      layout="inline"
      startDate={range.startDate}
      endDate={range.endDate}
      onStartDateChange={onStartDateChange}
      onEndDateChange={onEndDateChange}
      endAction={
        <RefreshButton fetching={query.isFetching} disabled={validation !== null} onRefresh={() => void query.refetch()} />
      }
    />
  );
}

export interface SeriesFailure {
  // The back end's own text, shown on demand.
  detail: string;
  onRetry: () => void;
}

// One failure, one message: plain words, Retry, and the back end's text behind Details.
export function FailureNotice({ failure }: { failure: SeriesFailure }) {
  return (
    <div role="alert" className="series-failure">
      <p className="series-failure-words">{seriesFailureWords(failure.detail)}</p>
      <Button variant="outline" size="sm" onClick={failure.onRetry}>
        Retry
      </Button>
      <details className="series-failure-details">
        <summary>Details</summary>
        <p>{failure.detail}</p>
      </details>
    </div>
  );
}

// The main card's series area: the historical period's inline error above the chart body.
export function SeriesMain({
  error,
  failure = null,
  loading,
  source,
  basis = null,
  children,
}: {
  // A message about the request itself, such as dates in the wrong order.
  error: string | null;
  failure?: SeriesFailure | null;
  loading: boolean;
  source: string | null;
  // Which clock the times are on, named beside the source.
  basis?: string | null;
  children: ReactNode;
}) {
  const line = [basis, source].filter((part): part is string => part !== null && part !== '').join(' · ');
  return (
    <div className="chart-main">
      {error !== null && <Alert className="chart-inline-error">{error}</Alert>}
      <ChartBody loading={loading} source={line}>
        {failure !== null ? <FailureNotice failure={failure} /> : children}
      </ChartBody>
    </div>
  );
}
