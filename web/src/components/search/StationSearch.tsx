// The search palette over the map: ranked station matches, recents, the two scopes the map
// owns, the catalogue filters and the retrieval toggles.
import {
  Add01Icon,
  Cancel01Icon,
  FilterHorizontalIcon,
  MapPinIcon,
  PolygonIcon,
  Search01Icon,
  Tick02Icon,
} from '@hugeicons/core-free-icons';
import { useQuery } from '@tanstack/react-query';
import { Command } from 'cmdk';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { queries } from '../../lib/queries.ts';
import { FOCUS_FALLBACK } from '../../lib/useFocusReturn.ts';
import type { Domain, StationFilters } from '../../lib/pageTypes.ts';
import type { Station } from '../../lib/types.ts';
import { Badge } from '../ui/badge.tsx';
import { Button } from '../ui/button.tsx';
import { cn } from '../ui/cn.ts';
import { Icon } from '../ui/icon.tsx';
import { hiddenMatches } from './hiddenMatches.ts';
import { StationFilterPopover, watershedActionText } from './StationFilterPopover.tsx';
import { activeFilterCount, buildSearchIndex, filterButtonLabel, listedStations, normalizeQuery } from './stationMatch.ts';

export interface StationSearchProps {
  domain: Domain;
  stations: Station[];
  filters: StationFilters;
  selectedIds: ReadonlySet<string>;
  activeStationId: string | null;
  recentStationIds: string[];
  isLoading: boolean;
  mapAreaActive: boolean;
  watershedActive: boolean;
  watershedLabel: string | null;
  watershedLoading: boolean;
  onFiltersChange: (filters: StationFilters) => void;
  onActivate: (id: string) => void;
  onToggleSelected?: (id: string) => void;
  onAddAllWatershed?: () => void;
  onClearMapArea: () => void;
  onUseWatershed: () => void;
  onClearWatershed: () => void;
}

const PLACEHOLDERS: Record<Domain, string> = {
  hydrometric: 'Search station ID, name, river, or province',
  meteorological: 'Search climate, WMO or TC ID, name, or province',
};
const EDIT_KEYS = new Set(['a', 'c', 'v', 'x', 'z', 'y']);
const keepFocus = (event: React.PointerEvent | React.MouseEvent) => event.preventDefault();
// The list takes Enter to open its highlighted row and cancels the key's default, so a button
// inside the palette (or in a popover it owns) keeps Enter to itself.
const keepEnter = (event: KeyboardEvent) => {
  if (event.key === 'Enter') event.stopPropagation();
};

// cmdk's value for a row; it trims what it is given, so the highlight is compared trimmed too.
const rowValue = (station: Station) => `${station.stationNumber} ${station.name}`.trim();

function emptyText(query: string, mapAreaActive: boolean): string {
  if (query === '') return 'No stations fall inside the uploaded watershed.';
  return mapAreaActive
    ? 'No stations match this search in the current map area. Clear the map-area filter to search the full catalogue.'
    : 'No stations match this search and filter set.';
}

const domainLabel = (domain: Domain) => `${domain} stations`;

// Ctrl+K (or Cmd+K) anywhere opens the palette with the cursor in its input.
function useOpenShortcut(input: RefObject<HTMLInputElement | null>, setOpen: (open: boolean) => void) {
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'k') {
        event.preventDefault();
        setOpen(true);
        input.current?.focus();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [input, setOpen]);
}

// An open palette closes on a press anywhere outside it.
function useCloseOnPressOutside(
  overlay: RefObject<HTMLDivElement | null>,
  open: boolean,
  setOpen: (open: boolean) => void,
) {
  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (!overlay.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener('pointerdown', onPress);
    return () => document.removeEventListener('pointerdown', onPress);
  }, [overlay, open, setOpen]);
}

// The plain input never tells cmdk the search changed, so the first match is highlighted here
// whenever the listed stations change; arrow keys move it from there.
function useHighlightedRow(listed: Station[]) {
  const [highlighted, setHighlighted] = useState('');
  const [highlightedFor, setHighlightedFor] = useState(listed);
  if (highlightedFor !== listed) {
    setHighlightedFor(listed);
    const first = listed[0];
    setHighlighted(first ? rowValue(first) : '');
  }
  return [highlighted, setHighlighted] as const;
}

export function StationSearch(props: StationSearchProps) {
  const { stations } = props;
  const [text, setText] = useState('');
  const [open, setOpen] = useState(false);
  const overlay = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  useOpenShortcut(input, setOpen);
  useCloseOnPressOutside(overlay, open, setOpen);

  const query = normalizeQuery(text);
  const index = useMemo(() => buildSearchIndex(stations), [stations]);
  const listed = useMemo(
    () => listedStations(index, { query, recentIds: props.recentStationIds, boundaryLoaded: props.watershedActive }),
    [index, query, props.recentStationIds, props.watershedActive],
  );
  const [highlighted, setHighlighted] = useHighlightedRow(listed);

  const choose = (id: string) => {
    props.onActivate(id);
    setOpen(false);
    setText('');
  };

  return (
    <div ref={overlay} className="station-search-overlay">
      <div className="station-search-command">
        <Command
          shouldFilter={false}
          label={`Find ${domainLabel(props.domain)}`}
          value={highlighted}
          onValueChange={setHighlighted}
        >
          <SearchInputRow {...props} text={text} onText={setText} open={open} onOpen={setOpen} inputRef={input} />
          {(props.watershedActive || props.mapAreaActive) && (
            <ScopeRow {...props} />
          )}
          {open && <StationResults {...props} query={query} listed={listed} onChoose={choose} />}
        </Command>
      </div>
    </div>
  );
}

// The search input, its clear button and the catalogue filters.
function SearchInputRow({
  text,
  onText,
  open,
  onOpen,
  inputRef,
  ...props
}: StationSearchProps & {
  text: string;
  onText: (text: string) => void;
  open: boolean;
  onOpen: (open: boolean) => void;
  inputRef: RefObject<HTMLInputElement | null>;
}) {
  const { domain } = props;
  const onInputKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if ((event.ctrlKey || event.metaKey) && EDIT_KEYS.has(event.key.toLowerCase())) event.stopPropagation();
    if (event.key === 'Escape' && open) {
      event.stopPropagation();
      onOpen(false);
    }
  };
  const filterCount = activeFilterCount(props.filters);

  return (
    <div className="station-search-input-row">
      <Icon icon={Search01Icon} size={15} />
      {/* A plain input: cmdk's own would take the root's label as its name. */}
      <input
        ref={inputRef}
        role="combobox"
        aria-autocomplete="list"
        {...{ [FOCUS_FALLBACK]: '' }}
        aria-expanded={open}
        autoComplete="off"
        spellCheck={false}
        value={text}
        onChange={(event) => {
          onText(event.currentTarget.value);
          onOpen(true);
        }}
        onFocus={() => onOpen(true)}
        onKeyDown={onInputKey}
        placeholder={PLACEHOLDERS[domain]}
        aria-label={`Search ${domainLabel(domain)}`}
      />
      {text !== '' && (
        <Button
          variant="ghost"
          size="icon-sm"
          aria-label="Clear station search"
          onKeyDown={keepEnter}
          onClick={() => {
            onText('');
            inputRef.current?.focus();
          }}
        >
          <Icon icon={Cancel01Icon} size={14} />
        </Button>
      )}
      <span className="contents" onKeyDown={keepEnter}>
        <StationFilterPopover
          domain={domain}
          filters={props.filters}
          watershedActive={props.watershedActive}
          watershedLoading={props.watershedLoading}
          onFiltersChange={props.onFiltersChange}
          onUseWatershed={props.onUseWatershed}
          trigger={
            <Button variant="ghost" size="icon-sm" aria-label={filterButtonLabel(filterCount)}>
              <Icon icon={FilterHorizontalIcon} size={15} />
            </Button>
          }
        />
      </span>
    </div>
  );
}

// The open palette's list: the area search while nothing is typed, then the catalogue's state,
// the empty answer or the listed stations.
function StationResults({
  query,
  listed,
  onChoose,
  ...props
}: StationSearchProps & { query: string; listed: Station[]; onChoose: (id: string) => void }) {
  const { domain } = props;
  const heading = query !== '' ? 'Best matches' : props.watershedActive ? 'Stations in watershed' : 'Recent stations';
  const showEmpty = listed.length === 0 && (query !== '' || props.watershedActive);

  return (
    <Command.List className="station-search-results">
      {query === '' && (
        <div className="station-search-area">
          <div className="station-search-area-heading">Search by area</div>
          <button
            type="button"
            className="station-search-action"
            disabled={props.watershedLoading}
            onPointerDown={keepFocus}
            onMouseDown={keepFocus}
            onKeyDown={keepEnter}
            onClick={props.onUseWatershed}
          >
            <Icon icon={PolygonIcon} size={18} />
            <span>
              <strong>{watershedActionText(props.watershedLoading, props.watershedActive)}</strong>
              <small>Drop a boundary on the map, or choose a .shp, GeoJSON, zip, or GeoPackage</small>
            </span>
          </button>
        </div>
      )}
      {props.isLoading ? (
        <div className="station-search-message">
          Synchronizing station catalogue… Search will fill in shortly. Progress is also shown in the
          status bar.
        </div>
      ) : showEmpty ? (
        <Command.Empty>
          <EmptyResult
            query={query}
            lookUp={domain === 'hydrometric' && !props.mapAreaActive && !props.watershedActive}
            filters={props.filters}
            mapAreaActive={props.mapAreaActive}
            onFiltersChange={props.onFiltersChange}
          />
        </Command.Empty>
      ) : listed.length > 0 ? (
        <Command.Group heading={heading}>
          {listed.map((station) => (
            <ResultRow
              key={station.stationNumber}
              station={station}
              active={station.stationNumber === props.activeStationId}
              inSet={props.selectedIds.has(station.stationNumber)}
              onChoose={onChoose}
              onToggle={props.onToggleSelected}
            />
          ))}
        </Command.Group>
      ) : null}
    </Command.List>
  );
}

// An empty search under the catalogue filters looks the query up without them, and says which
// filter hides its matches rather than that there are none.
function EmptyResult({
  query,
  lookUp,
  filters,
  mapAreaActive,
  onFiltersChange,
}: {
  query: string;
  lookUp: boolean;
  filters: StationFilters;
  mapAreaActive: boolean;
  onFiltersChange: (filters: StationFilters) => void;
}) {
  const runs = lookUp && query !== '' && activeFilterCount(filters) > 0;
  // The list the page asks for when the filters are cleared, so showing the station reuses it.
  const found = useQuery({
    ...queries.catalog.hydrometric.list({ ...filters, provinces: [], activeOnly: false, realTimeOnly: false }),
    enabled: runs,
  });
  const index = useMemo(() => (found.data ? buildSearchIndex(found.data) : null), [found.data]);
  const hidden = runs && index !== null ? hiddenMatches(index, query, filters) : null;
  if (hidden === null) return <span data-state={runs && found.isPending ? 'looking' : 'none'}>{emptyText(query, mapAreaActive)}</span>;
  return (
    <span className="station-search-hidden" data-state="hidden">
      <span>{hidden.text}</span>
      <Button
        variant="outline"
        size="sm"
        onPointerDown={keepFocus}
        onMouseDown={keepFocus}
        onKeyDown={keepEnter}
        onClick={() => onFiltersChange(hidden.shown)}
      >
        {hidden.action}
      </Button>
    </span>
  );
}

function ScopeRow(props: StationSearchProps) {
  const total = props.stations.length;
  const allIn = total > 0 && props.stations.every((station) => props.selectedIds.has(station.stationNumber));
  return (
    <div className="station-search-scope">
      {props.watershedActive && (
        <>
          <Badge variant="secondary">
            <Icon icon={PolygonIcon} size={11} />
            {props.watershedLabel ?? 'Watershed boundary'}
          </Badge>
          {props.onAddAllWatershed && total > 0 && (
            <Button
              variant="outline"
              size="sm"
              disabled={allIn}
              onClick={props.onAddAllWatershed}
            >
              {allIn ? 'All in retrieval' : total === 1 ? 'Add 1 to retrieval' : `Add all ${total} to retrieval`}
            </Button>
          )}
          <Button variant="ghost" size="sm" onClick={props.onClearWatershed}>
            Clear watershed
          </Button>
        </>
      )}
      {props.mapAreaActive && (
        <>
          <Badge variant="warning" className="station-search-map-area-badge">
            <Icon icon={MapPinIcon} size={11} />
            Searching current map area
          </Badge>
          <Button variant="ghost" size="sm" onClick={props.onClearMapArea}>
            Clear map area
          </Button>
        </>
      )}
    </div>
  );
}

function ResultRow({
  station,
  active,
  inSet,
  onChoose,
  onToggle,
}: {
  station: Station;
  active: boolean;
  inSet: boolean;
  onChoose: (id: string) => void;
  onToggle?: (id: string) => void;
}) {
  const id = station.stationNumber;
  return (
    <Command.Item
      value={rowValue(station)}
      onSelect={() => onChoose(id)}
      className={cn('station-search-result', active && 'is-active')}
    >
      <span className="min-w-0">
        <span className="station-search-result-number block">{id}</span>
        <span className="station-search-result-name block">{station.name}</span>
      </span>
      <Badge variant="outline">{station.province}</Badge>
      {station.realTime ? <Badge variant="positive">Live</Badge> : <span />}
      {onToggle ? (
        <Button
          variant={inSet ? 'default' : 'ghost'}
          size="icon-sm"
          aria-label={inSet ? `Remove ${id} from retrieval` : `Add ${id} to retrieval`}
          title={inSet ? 'Remove from retrieval' : 'Add to retrieval'}
          onPointerDown={keepFocus}
          onMouseDown={keepFocus}
          onKeyDown={keepEnter}
          onClick={(event) => {
            event.stopPropagation();
            onToggle(id);
          }}
        >
          <Icon icon={inSet ? Tick02Icon : Add01Icon} size={14} />
        </Button>
      ) : (
        <span />
      )}
    </Command.Item>
  );
}
