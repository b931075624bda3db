// The frame both retrieval panels share: the launcher, the floating card with its header, the
// station list with its metadata menu, the job, and the export button.
import {
  Add01Icon,
  Cancel01Icon,
  Delete02Icon,
  Download04Icon,
  MoreHorizontalIcon,
} from '@hugeicons/core-free-icons';
import type { ReactNode } from 'react';
import { commandClient } from '../../lib/commandClient.ts';
import type { MetadataExportFormat } from '../../lib/types.ts';
import { FILE_EXPORT_REFUSAL } from '../../lib/webOnly/refusals.ts';
import { Alert } from '../ui/alert.tsx';
import { Badge } from '../ui/badge.tsx';
import { FailureText } from '../ui/failure-text.tsx';
import { Button } from '../ui/button.tsx';
import { Icon } from '../ui/icon.tsx';
import { Menu } from '../ui/menu.tsx';
import { DateRangeFields, type DateRangeFieldsProps } from './DateRangeFields.tsx';
import { JobActivity, pluralStations } from './JobActivity.tsx';
import { ReasonTooltip } from '../ui/reason-tooltip.tsx';
import type { ExportJob } from './useExportJob.ts';
import './retrieval.css';

function RetrievalLauncher({ count, onOpen }: { count: number; onOpen: () => void }) {
  return (
    <Button variant="outline" className="retrieval-launcher" onClick={onOpen}>
      <Icon icon={Download04Icon} size={16} />
      Retrieval
      {count > 0 && <span className="retrieval-launcher-count">{count}</span>}
    </Button>
  );
}

export interface StationRow {
  id: string;
  title: string;
  name: string;
  detail: string | null;
}

interface StationsActions {
  onToggleSelected: (id: string) => void;
  onClearSelected: () => void;
}

function StationsHeading({
  metadataDisabled,
  metadataNote,
  onMetadataExport,
  onClearSelected,
}: {
  metadataDisabled: boolean;
  metadataNote: string | null;
  onMetadataExport: (format: MetadataExportFormat) => void;
  onClearSelected: () => void;
}) {
  return (
    <div className="flex items-center gap-1">
      <Menu
        trigger={
          <Button variant="ghost" size="icon-sm" aria-label="Station export">
            <Icon icon={MoreHorizontalIcon} size={16} />
          </Button>
        }
        items={[
          {
            label: 'Station metadata (CSV)',
            disabled: metadataDisabled,
            onSelect: () => onMetadataExport('csv'),
          },
          {
            label: 'Station metadata (Shapefile ZIP)',
            disabled: metadataDisabled,
            onSelect: () => onMetadataExport('shapefile'),
          },
        ]}
        note={metadataNote}
      />
      <button type="button" className="retrieval-link" onClick={onClearSelected}>
        Clear all
      </button>
    </div>
  );
}

function NoStations() {
  return (
    <div className="retrieval-empty">
      <div className="text-xs font-semibold">No stations yet</div>
      <div className="text-[11px] text-muted-foreground">
        Search opens a station on the map. Use + in search to add it here, then export observations or
        station metadata.
      </div>
    </div>
  );
}

function StationList({ rows, onToggleSelected }: { rows: StationRow[]; onToggleSelected: (id: string) => void }) {
  return (
    <ul className="retrieval-station-list">
      {rows.map((row) => (
        <li key={row.id} className="retrieval-station-row">
          <div className="min-w-0 flex-1">
            <div className="truncate text-xs">
              <strong>{row.title}</strong> <span>{row.name}</span>
            </div>
            {row.detail !== null && <div className="text-[11px] text-muted-foreground">{row.detail}</div>}
          </div>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label={`Remove ${row.title} from retrieval`}
            onClick={() => onToggleSelected(row.id)}
          >
            <Icon icon={Delete02Icon} size={14} />
          </Button>
        </li>
      ))}
    </ul>
  );
}

function StationsSection({
  rows,
  addable,
  metadataDisabled,
  metadataNote,
  onMetadataExport,
  onToggleSelected,
  onClearSelected,
}: StationsActions & {
  rows: StationRow[];
  addable: { id: string; title: string } | null;
  metadataDisabled: boolean;
  metadataNote: string | null;
  onMetadataExport: (format: MetadataExportFormat) => void;
}) {
  return (
    <section className="retrieval-section" aria-label="Stations">
      <div className="retrieval-heading-row">
        <h3 className="retrieval-heading">Stations</h3>
        {rows.length > 0 && (
          <StationsHeading
            metadataDisabled={metadataDisabled}
            metadataNote={metadataNote}
            onMetadataExport={onMetadataExport}
            onClearSelected={onClearSelected}
          />
        )}
      </div>
      {rows.length === 0 ? <NoStations /> : <StationList rows={rows} onToggleSelected={onToggleSelected} />}
      {addable !== null && (
        <Button
          variant="outline"
          size="sm"
          className="add-current-station mt-2"
          onClick={() => onToggleSelected(addable.id)}
        >
          <Icon icon={Add01Icon} size={14} />
          Add {addable.title}
        </Button>
      )}
    </section>
  );
}

function PanelHeader({ count, onClose }: { count: number; onClose: () => void }) {
  return (
    <header className="retrieval-header">
      <h2 className="text-sm font-semibold">Retrieval set</h2>
      <Badge variant="secondary">{pluralStations(count)}</Badge>
      <Button variant="ghost" size="icon-sm" className="ml-auto" aria-label="Close retrieval panel" onClick={onClose}>
        <Icon icon={Cancel01Icon} size={16} />
      </Button>
    </header>
  );
}

// The last failure and the job, out of the settings' scroll.
function ActivitySection({ job }: { job: ExportJob }) {
  if (job.error === null && job.progress === null && job.result === null && !job.cancelled) return null;
  return (
    <div className="retrieval-activity">
      {job.error !== null && (
        <Alert variant="destructive" className="retrieval-inline-alert">
          <FailureText text={job.error} />
        </Alert>
      )}
      <JobActivity
        progress={job.progress}
        result={job.result}
        running={job.running}
        cancelled={job.cancelled}
        pending={job.pending}
        onCancel={job.cancel}
      />
    </div>
  );
}

interface PanelExport {
  summary: string;
  exportReason: string | null;
  exportDisabled: boolean;
  exportIcon: boolean;
  onExport: () => void;
}

function PanelFooter({ count, exporting }: { count: number; exporting: PanelExport }) {
  return (
    <footer className="retrieval-footer">
      {count > 0 && <p className="retrieval-summary">{exporting.summary}</p>}
      <ReasonTooltip reason={exporting.exportReason}>
        <Button className="retrieval-export" disabled={exporting.exportDisabled} onClick={exporting.onExport}>
          {exporting.exportIcon && <Icon icon={Download04Icon} size={16} />}
          Export CSV
        </Button>
      </ReasonTooltip>
    </footer>
  );
}

// One panel: the launcher while closed; else the header, the stations, the settings (only for a
// non-empty set), the alert, the job, and the footer with the summary and the export button.
export interface RetrievalPanelCommon extends StationsActions {
  isOpen: boolean;
  // Drawn as a small card (its title, the active station's Add and a way to the whole panel).
  compact?: boolean;
  onOpenChange: (open: boolean) => void;
}

// The empty set out of the way: the title, the active station's Add, Show and Close.
function CompactPanel({
  label,
  addable,
  onAdd,
  onOpenChange,
}: {
  label: string;
  addable: { id: string; title: string } | null;
  onAdd: (id: string) => void;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <section className="retrieval-float is-compact" aria-label={label}>
      <header className="retrieval-header">
        <h2 className="text-sm font-semibold">Retrieval set</h2>
        <Badge variant="secondary">{pluralStations(0)}</Badge>
        <Button variant="ghost" size="sm" className="ml-auto" onClick={() => onOpenChange(true)}>
          Show
        </Button>
        <Button variant="ghost" size="icon-sm" aria-label="Close retrieval panel" onClick={() => onOpenChange(false)}>
          <Icon icon={Cancel01Icon} size={16} />
        </Button>
      </header>
      {addable !== null && (
        <div className="retrieval-compact-add">
          <Button variant="outline" size="sm" className="add-current-station" onClick={() => onAdd(addable.id)}>
            <Icon icon={Add01Icon} size={14} />
            Add {addable.title}
          </Button>
        </div>
      )}
    </section>
  );
}

export function RetrievalPanel({
  common,
  label,
  rows,
  addable,
  onMetadataExport,
  job,
  children,
  ...exporting
}: PanelExport & {
  common: RetrievalPanelCommon;
  label: string;
  rows: StationRow[];
  addable: { id: string; title: string } | null;
  onMetadataExport: (format: MetadataExportFormat) => void;
  job: ExportJob;
  children: ReactNode;
}) {
  const { isOpen, onOpenChange, onToggleSelected, onClearSelected } = common;
  const count = rows.length;
  const desktop = commandClient.isDesktop();
  if (!isOpen) return <RetrievalLauncher count={count} onOpen={() => onOpenChange(true)} />;
  if (common.compact === true && count === 0) {
    return <CompactPanel label={label} addable={addable} onAdd={onToggleSelected} onOpenChange={onOpenChange} />;
  }
  return (
    <section className="retrieval-float" aria-label={label}>
      <PanelHeader count={count} onClose={() => onOpenChange(false)} />
      <div className="retrieval-content">
        <StationsSection
          rows={rows}
          addable={addable}
          metadataDisabled={job.pending || !desktop}
          metadataNote={desktop ? null : FILE_EXPORT_REFUSAL}
          onMetadataExport={onMetadataExport}
          onToggleSelected={onToggleSelected}
          onClearSelected={onClearSelected}
        />
        {count > 0 && children}
      </div>
      <ActivitySection job={job} />
      <PanelFooter count={count} exporting={exporting} />
    </section>
  );
}

export function FieldNote({ text }: { text: string | null | undefined }) {
  return text == null ? null : <p className="retrieval-field-note">{text}</p>;
}

export function DateRangeSection(props: DateRangeFieldsProps) {
  return (
    <section className="retrieval-section" aria-label="Date range">
      <h3 className="retrieval-heading">Date range</h3>
      <DateRangeFields {...props} />
    </section>
  );
}
