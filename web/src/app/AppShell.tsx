// The page's root view and its one holder of state: the current domain and each domain's own
// state, the catalogue queries, the address and the settings in local storage.
import { useQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { AboutDialog } from '../components/AboutDialog.tsx';
import { AppHeader } from '../components/AppHeader.tsx';
import { GlobalErrorAlert } from '../components/GlobalErrorAlert.tsx';
import {
  ClimateRetrievalPanel,
  ClimateStationDetailPanel,
  DataSourceDialog,
  HydatSetupDialog,
  HydrometricRetrievalPanel,
  StationDetailPanel,
  StationMap,
} from '../components/slots.tsx';
import { StatusBar } from '../components/StatusBar.tsx';
import { cn } from '../components/ui/cn.ts';
import { addressWithStation, isEmbedAddress } from '../lib/address.ts';
import { climateStationsToStations, hasSwobIdentifier } from '../lib/climate.ts';
import { commandClient } from '../lib/commandClient.ts';
import {
  dateTextFromToday,
  defaultRangeForSource,
  rangeOverlapsCoverage,
} from '../lib/dates.ts';
import { StorageKeys, writeStorage } from '../lib/storage.ts';
import { applyTheme, initialTheme } from '../lib/theme.ts';
import type { Domain, RetrievalSettings, StationFilters, Theme } from '../lib/types.ts';
import {
  activate,
  addManySelected,
  clearSelected,
  initialDomainStates,
  RECENT_KEYS,
  storedDomain,
  toggleSelected,
  type DomainState,
} from './shellState.ts';
import { useCatalogs } from './useCatalog.ts';
import { useHydat } from './useHydat.ts';
import { ConnectionNotice } from './ConnectionNotice.tsx';

const PREVIEW_DAYS = 7;
const PREVIEW_FRESH_MS = 600_000;

function initialRetrieval(): RetrievalSettings {
  return {
    startDate: dateTextFromToday(-365),
    endDate: dateTextFromToday(0),
    variables: ['discharge'],
    recordType: 'dailyMeans',
    source: 'auto',
  };
}

function queryInputs<T>(query: { data: T | undefined; isLoading: boolean; error: Error | null }) {
  return { data: query.data ?? null, loading: query.isLoading, error: query.error?.message ?? null };
}

export function AppShell() {
  // Read at the first render, in this order: domain, fragment, recent lists, online only, theme.
  const [domain, setDomain] = useState<Domain>(storedDomain);
  const [embed] = useState(() => isEmbedAddress(window.location));
  const [states, setStates] = useState(() =>
    initialDomainStates(domain, window.location.hash, embed),
  );
  const hydat = useHydat(domain);
  const [theme, setTheme] = useState<Theme>(initialTheme);

  const [retrieval, setRetrieval] = useState(initialRetrieval);
  const [datesSetByUser, setDatesSetByUser] = useState(false);
  const [viewportCount, setViewportCount] = useState(0);
  const [focusNonce, setFocusNonce] = useState(0);
  const [dataSourceOpen, setDataSourceOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  const [dismissedError, setDismissedError] = useState<string | null>(null);

  const current = states[domain];
  const update = useCallback(
    (change: (state: DomainState) => DomainState) =>
      setStates((all) => ({ ...all, [domain]: change(all[domain]) })),
    [domain],
  );

  const catalogs = useCatalogs({
    hydrometric: states.hydrometric.filters,
    meteorological: states.meteorological.filters,
  });
  const catalog = catalogs[domain];

  // ---- Stored settings and the address ----

  useLayoutEffect(() => applyTheme(theme), [theme]);

  const activeHydro = states.hydrometric.activeStation;
  const activeClimate = states.meteorological.activeStation;
  useEffect(() => {
    writeStorage(StorageKeys.domain, domain);
    const active = domain === 'hydrometric' ? activeHydro : activeClimate;
    window.history.replaceState(window.history.state, '', addressWithStation(window.location, active));
  }, [domain, activeHydro, activeClimate]);

  const recentHydro = states.hydrometric.recent;
  const recentClimate = states.meteorological.recent;
  useEffect(() => writeStorage(RECENT_KEYS.hydrometric, JSON.stringify(recentHydro)), [recentHydro]);
  useEffect(
    () => writeStorage(RECENT_KEYS.meteorological, JSON.stringify(recentClimate)),
    [recentClimate],
  );

  // ---- Station lists ----

  const hydroStations = catalogs.hydrometric.list.data;
  const climateRecords = catalogs.meteorological.list.data;
  const climateStations = useMemo(
    () => climateStationsToStations(climateRecords ?? []),
    [climateRecords],
  );
  const activeHydroRecord = hydroStations?.find((s) => s.stationNumber === activeHydro) ?? null;
  const activeClimateRecord =
    climateRecords?.find((s) => String(s.stnId) === activeClimate) ?? null;

  // ---- Detail queries ----

  const hydatInstalled = hydat.current?.installed === true;
  const releaseDate = hydat.current?.releaseDate ?? null;
  const coverage = useQuery({
    queryKey: ['station-coverage', activeHydro, releaseDate],
    queryFn: () => commandClient.stationCoverage(activeHydro ?? ''),
    enabled: domain === 'hydrometric' && activeHydro !== null && hydatInstalled,
    staleTime: Infinity,
  });
  const climatePreview = useQuery({
    queryKey: ['climate-station-preview', activeClimate, PREVIEW_DAYS],
    queryFn: () => commandClient.climateStationPreview(Number(activeClimate), PREVIEW_DAYS),
    enabled:
      domain === 'meteorological' &&
      activeClimateRecord !== null &&
      hasSwobIdentifier(activeClimateRecord),
    staleTime: PREVIEW_FRESH_MS,
  });
  const climateCoverage = useQuery({
    queryKey: ['climate-station-coverage', activeClimate],
    queryFn: () => commandClient.climateStationCoverage(Number(activeClimate)),
    enabled: domain === 'meteorological' && activeClimate !== null,
    staleTime: Infinity,
  });

  // ---- Retrieval dates follow the active station's coverage until the user sets them ----

  useEffect(() => setDatesSetByUser(false), [activeHydro]);
  const coverageData = coverage.data;
  useEffect(() => {
    if (datesSetByUser || coverageData === undefined) return;
    const span = coverageData.discharge ?? coverageData.level;
    if (span === null) return;
    setRetrieval((settings) => {
      if (rangeOverlapsCoverage(settings.startDate, settings.endDate, span)) return settings;
      const range = defaultRangeForSource(span, settings.source);
      if (range.startDate === settings.startDate && range.endDate === settings.endDate) return settings;
      return { ...settings, ...range };
    });
  }, [coverageData, activeHydro, retrieval.source, retrieval.startDate, retrieval.endDate, datesSetByUser]);

  const changeRetrieval = (next: RetrievalSettings) => {
    if (next.startDate !== retrieval.startDate || next.endDate !== retrieval.endDate) {
      setDatesSetByUser(true);
    }
    setRetrieval(next);
  };

  // ---- Actions ----

  const onActivate = (id: string) => {
    update((state) => activate(state, id));
    setFocusNonce((nonce) => nonce + 1);
  };
  const onToggleSelected = (id: string) => update((state) => toggleSelected(state, id));
  const onAddManySelected = (ids: string[]) => update((state) => addManySelected(state, ids));
  const onClearSelected = () => update(clearSelected);
  const onFiltersChange = (filters: StationFilters) => update((state) => ({ ...state, filters }));
  const setDetailOpen = (open: boolean) => update((state) => ({ ...state, detailOpen: open }));
  const setRetrievalOpen = (open: boolean) => update((state) => ({ ...state, retrievalOpen: open }));

  const switchDomain = (next: Domain) => {
    if (next === 'meteorological') setDataSourceOpen(false);
    setDomain(next);
  };

  const errorText = catalog.errorText;
  const dismissError = () => {
    catalog.refresh.reset();
    setDismissedError(errorText);
  };
  const shownError = errorText !== null && errorText !== dismissedError ? errorText : null;

  const hydrometric = domain === 'hydrometric';
  const retrievalShown = !embed && current.retrievalOpen;

  return (
    <main
      className={cn(
        'app-shell',
        current.detailOpen && 'panel-open',
        embed && 'embed-mode',
        retrievalShown && 'has-retrieval-panel',
      )}
    >
      <AppHeader
        domain={domain}
        onDomainChange={switchDomain}
        refreshing={catalog.refresh.isPending}
        onRefresh={catalog.startRefresh}
        hydatStatus={hydat.current}
        theme={theme}
        onThemeChange={setTheme}
        onOpenDataSources={() => setDataSourceOpen(true)}
        onOpenAbout={() => setAboutOpen(true)}
      />
      <GlobalErrorAlert text={shownError} onDismiss={dismissError} />
      <ConnectionNotice />
      <div className="workspace">
        <StationMap
          domain={domain}
          theme={theme}
          stations={hydrometric ? (hydroStations ?? []) : climateStations}
          filters={current.filters}
          activeStationId={current.activeStation}
          selectedIds={current.retrievalSet}
          recentStationIds={current.recent}
          isLoading={catalog.isLoading}
          onFiltersChange={onFiltersChange}
          onActivate={onActivate}
          onToggleSelected={embed ? undefined : onToggleSelected}
          onAddManySelected={embed ? undefined : onAddManySelected}
          onVisibleCountChange={setViewportCount}
          focusNonce={focusNonce}
        />
        {!embed &&
          (hydrometric ? (
            <HydrometricRetrievalPanel
              isOpen={current.retrievalOpen}
              selectedStationNumbers={current.retrievalSet}
              stations={hydroStations ?? []}
              activeStation={activeHydroRecord}
              hydatStatus={hydat.current}
              retrieval={retrieval}
              onRetrievalChange={changeRetrieval}
              coverage={coverage.data ?? null}
              onOpenChange={setRetrievalOpen}
              onToggleSelected={onToggleSelected}
              onClearSelected={onClearSelected}
            />
          ) : (
            <ClimateRetrievalPanel
              isOpen={current.retrievalOpen}
              selectedClimateIds={current.retrievalSet}
              stations={climateRecords ?? []}
              activeStation={activeClimateRecord}
              onOpenChange={setRetrievalOpen}
              onToggleSelected={onToggleSelected}
              onClearSelected={onClearSelected}
            />
          ))}
      </div>
      {hydrometric ? (
        <StationDetailPanel
          isOpen={current.detailOpen}
          station={activeHydroRecord}
          coverage={queryInputs(coverage)}
          hydatInstalled={hydatInstalled}
          retrieval={retrieval}
          onRetrievalChange={changeRetrieval}
          onOpenDataSources={() => setDataSourceOpen(true)}
          onClose={() => setDetailOpen(false)}
        />
      ) : (
        <ClimateStationDetailPanel
          isOpen={current.detailOpen}
          station={activeClimateRecord}
          coverage={queryInputs(climateCoverage)}
          preview={queryInputs(climatePreview)}
          onClose={() => setDetailOpen(false)}
        />
      )}
      <StatusBar
        domain={domain}
        refreshing={catalog.refresh.isPending}
        statusLoading={catalog.status.isFetching}
        catalogStatus={catalog.status.data ?? null}
        viewportCount={viewportCount}
        retrievalCount={current.retrievalSet.length}
        embed={embed}
        hydatStatus={hydat.current}
      />
      {hydrometric && (
        <DataSourceDialog
          open={dataSourceOpen}
          status={hydat.current}
          onClose={() => setDataSourceOpen(false)}
          onInstalled={hydat.onInstalled}
        />
      )}
      <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)} />
      {hydat.setup.visible && <HydatSetupDialog {...hydat.setup} />}
    </main>
  );
}
