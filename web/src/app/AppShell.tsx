// The page's root view: it draws every view from the state of its hooks (the domains, the
// catalogues, HYDAT, the active stations, the retrieval settings and the theme) and holds the
// view state of its own: the dialogs and the map's viewport count.
import { useMemo, useState } from 'react';
import { AboutDialog } from '../components/AboutDialog.tsx';
import { AppHeader } from '../components/AppHeader.tsx';
import { GlobalErrorAlert } from '../components/GlobalErrorAlert.tsx';
import { DataSourceDialog } from '../components/hydat/DataSourceDialog.tsx';
import { HydatSetupDialog } from '../components/hydat/HydatSetupDialog.tsx';
import {
  ClimateRetrievalPanel,
  ClimateStationDetailPanel,
  HydrometricRetrievalPanel,
  StationDetailPanel,
  StationMap,
} from '../components/slots.tsx';
import { StartupNotice } from '../components/StartupNotice.tsx';
import { StatusBar } from '../components/StatusBar.tsx';
import { cn } from '../components/ui/cn.ts';
import { isEmbedAddress } from '../lib/address.ts';
import { climateStationsToStations } from '../lib/climate.ts';
import type { Domain } from '../lib/pageTypes.ts';
import { useCatalogs } from './useCatalog.ts';
import { useFocusReturn } from './useFocusReturn.ts';
import { useDomains } from './useDomains.ts';
import { useGlobalError } from './useGlobalError.ts';
import { useHydat } from './useHydat.ts';
import { useRetrievalSettings } from './useRetrievalSettings.ts';
import { useClimateStation, useHydrometricStation } from './useStationDetails.ts';
import { useTheme } from './useTheme.ts';
import { ConnectionNotice } from './ConnectionNotice.tsx';

function queryInputs<T>(query: {
  data: T | undefined;
  isLoading: boolean;
  error: Error | null;
  refetch: () => Promise<unknown>;
}) {
  return {
    data: query.data ?? null,
    loading: query.isLoading,
    error: query.error?.message ?? null,
    retry: () => void query.refetch(),
  };
}

export function AppShell() {
  // Read at the first render, in this order: domain, fragment, recent lists, online only, theme.
  const [embed] = useState(() => isEmbedAddress(window.location));
  const domains = useDomains(embed);
  const { domain, states, current } = domains;
  const hydat = useHydat(domain);
  const [theme, setTheme] = useTheme();

  const [viewportCount, setViewportCount] = useState(0);
  const [dataSourceOpen, setDataSourceOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);

  const catalogs = useCatalogs({
    hydrometric: states.hydrometric.filters,
    meteorological: states.meteorological.filters,
  });
  const catalog = catalogs[domain];
  const globalError = useGlobalError(catalog);
  // Both catalogue statuses carry the same start-up notice; whichever answered first tells it.
  const startupNotice =
    catalogs.hydrometric.status.data?.notice ?? catalogs.meteorological.status.data?.notice ?? null;

  const hydroStations = catalogs.hydrometric.list.data;
  const climateRecords = catalogs.meteorological.list.data;
  const climateStations = useMemo(
    () => climateStationsToStations(climateRecords ?? []),
    [climateRecords],
  );

  const hydro = useHydrometricStation(
    states.hydrometric.activeStation,
    hydroStations,
    { current: hydat.current, answered: hydat.status.status !== 'pending' },
    domain === 'hydrometric',
  );
  const climate = useClimateStation(
    states.meteorological.activeStation,
    climateRecords,
    domain === 'meteorological',
  );
  const { retrieval, changeRetrieval } = useRetrievalSettings(
    states.hydrometric.activeStation,
    hydro.coverage.data,
  );

  const switchDomain = (next: Domain) => {
    if (next === 'meteorological') setDataSourceOpen(false);
    domains.setDomain(next);
  };
  const { onToggleSelected, onClearSelected, setRetrievalOpen } = domains;
  const focusReturn = useFocusReturn();
  const activate = (id: string) => {
    focusReturn.remember();
    domains.onActivate(id);
  };
  const closeDetail = () => {
    domains.setDetailOpen(false);
    focusReturn.restore();
  };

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
        onRefresh={globalError.sync}
        hydatStatus={hydat.current}
        theme={theme}
        onThemeChange={setTheme}
        onOpenDataSources={() => setDataSourceOpen(true)}
        onOpenAbout={() => setAboutOpen(true)}
      />
      <GlobalErrorAlert text={globalError.shown} onDismiss={globalError.dismiss} />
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
          onFiltersChange={domains.onFiltersChange}
          onActivate={activate}
          onToggleSelected={embed ? undefined : onToggleSelected}
          onAddManySelected={embed ? undefined : domains.onAddManySelected}
          onVisibleCountChange={setViewportCount}
          focusNonce={domains.focusNonce}
        />
        <StartupNotice text={startupNotice} />
        {!embed &&
          (hydrometric ? (
            <HydrometricRetrievalPanel
              isOpen={current.retrievalOpen}
              selectedStationNumbers={current.retrievalSet}
              stations={hydroStations ?? []}
              activeStation={hydro.record}
              hydatStatus={hydat.current}
              retrieval={retrieval}
              onRetrievalChange={changeRetrieval}
              coverage={hydro.coverage.data ?? null}
              onOpenChange={setRetrievalOpen}
              onToggleSelected={onToggleSelected}
              onClearSelected={onClearSelected}
            />
          ) : (
            <ClimateRetrievalPanel
              isOpen={current.retrievalOpen}
              selectedClimateIds={current.retrievalSet}
              stations={climateRecords ?? []}
              activeStation={climate.record}
              onOpenChange={setRetrievalOpen}
              onToggleSelected={onToggleSelected}
              onClearSelected={onClearSelected}
            />
          ))}
      </div>
      {hydrometric ? (
        <StationDetailPanel
          isOpen={current.detailOpen}
          station={hydro.record}
          coverage={queryInputs(hydro.coverage)}
          hydatInstalled={hydro.hydatInstalled}
          rangeSettled={hydro.rangeSettled}
          retrieval={retrieval}
          onRetrievalChange={changeRetrieval}
          onOpenDataSources={() => setDataSourceOpen(true)}
          onClose={closeDetail}
        />
      ) : (
        <ClimateStationDetailPanel
          isOpen={current.detailOpen}
          station={climate.record}
          coverage={queryInputs(climate.coverage)}
          preview={queryInputs(climate.preview)}
          onClose={closeDetail}
        />
      )}
      <StatusBar
        domain={domain}
        refreshing={catalog.refresh.isPending}
        statusLoading={catalog.status.isFetching}
        catalogStatus={catalog.status.data ?? null}
        catalogFailed={catalog.emptyAfterFailure}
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
