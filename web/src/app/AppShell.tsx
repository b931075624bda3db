// The page's root view: it draws every view from the state of its hooks (the domains, the
// catalogues, HYDAT, the active stations, the retrieval settings and the theme) and holds the
// view state of its own: the dialogs and the map's viewport count.
import { useMemo, useState } from 'react';
import { AboutDialog } from '../components/AboutDialog.tsx';
import { AppHeader } from '../components/AppHeader.tsx';
import { GlobalErrorAlert, PageNotices } from '../components/GlobalErrorAlert.tsx';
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
import type { Domain, Theme } from '../lib/pageTypes.ts';
import { useCatalogs } from './useCatalog.ts';
import { useFocusReturn } from '../lib/useFocusReturn.ts';
import { useDomains } from './useDomains.ts';
import { retrievalCompact } from './shellState.ts';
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

type Domains = ReturnType<typeof useDomains>;
type Hydat = ReturnType<typeof useHydat>;

// The catalogues of both domains, the active station of each and the retrieval settings.
function useShellData({ domain, states }: Domains, hydat: Hydat) {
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
  const settings = useRetrievalSettings(states.hydrometric.activeStation, hydro.coverage.data);
  return { catalog, globalError, startupNotice, hydroStations, climateRecords, climateStations, hydro, climate, ...settings };
}

type ShellData = ReturnType<typeof useShellData>;

// The dialogs the header opens.
function useDialogs() {
  const [dataSourceOpen, setDataSourceOpen] = useState(false);
  const [aboutOpen, setAboutOpen] = useState(false);
  return { dataSourceOpen, setDataSourceOpen, aboutOpen, setAboutOpen };
}

type Dialogs = ReturnType<typeof useDialogs>;

// Switching the domain, and opening and closing a station's detail, whose closing gives the
// focus back to what opened it.
function useNavigation(domains: Domains, dialogs: Dialogs) {
  const focusReturn = useFocusReturn();
  return {
    switchDomain: (next: Domain) => {
      if (next === 'meteorological') dialogs.setDataSourceOpen(false);
      domains.setDomain(next);
    },
    activate: (id: string) => {
      focusReturn.remember();
      domains.onActivate(id);
    },
    closeDetail: () => {
      domains.setDetailOpen(false);
      focusReturn.restore();
    },
  };
}

function RetrievalSlot({
  domains,
  data,
  hydatStatus,
}: {
  domains: Domains;
  data: ShellData;
  hydatStatus: Hydat['current'];
}) {
  const { current, onToggleSelected, onClearSelected, setRetrievalOpen } = domains;
  const compact = retrievalCompact(current);
  return domains.domain === 'hydrometric' ? (
    <HydrometricRetrievalPanel
      isOpen={current.retrievalOpen}
      compact={compact}
      selectedStationNumbers={current.retrievalSet}
      stations={data.hydroStations ?? []}
      activeStation={data.hydro.record}
      hydatStatus={hydatStatus}
      retrieval={data.retrieval}
      onRetrievalChange={data.changeRetrieval}
      coverage={data.hydro.coverage.data ?? null}
      onOpenChange={setRetrievalOpen}
      onToggleSelected={onToggleSelected}
      onClearSelected={onClearSelected}
    />
  ) : (
    <ClimateRetrievalPanel
      isOpen={current.retrievalOpen}
      compact={compact}
      selectedClimateIds={current.retrievalSet}
      stations={data.climateRecords ?? []}
      activeStation={data.climate.record}
      onOpenChange={setRetrievalOpen}
      onToggleSelected={onToggleSelected}
      onClearSelected={onClearSelected}
    />
  );
}

function DetailSlot({
  domains,
  data,
  dialogs,
  onClose,
}: {
  domains: Domains;
  data: ShellData;
  dialogs: Dialogs;
  onClose: () => void;
}) {
  const { hydro, climate } = data;
  return domains.domain === 'hydrometric' ? (
    <StationDetailPanel
      isOpen={domains.current.detailOpen}
      station={hydro.record}
      coverage={queryInputs(hydro.coverage)}
      hydatInstalled={hydro.hydatInstalled}
      rangeSettled={hydro.rangeSettled}
      retrieval={data.retrieval}
      onRetrievalChange={data.changeRetrieval}
      onOpenDataSources={() => dialogs.setDataSourceOpen(true)}
      onClose={onClose}
    />
  ) : (
    <ClimateStationDetailPanel
      isOpen={domains.current.detailOpen}
      station={climate.record}
      coverage={queryInputs(climate.coverage)}
      preview={queryInputs(climate.preview)}
      onClose={onClose}
    />
  );
}

function ShellDialogs({ domain, hydat, dialogs }: { domain: Domain; hydat: Hydat; dialogs: Dialogs }) {
  return (
    <>
      {domain === 'hydrometric' && (
        <DataSourceDialog
          open={dialogs.dataSourceOpen}
          status={hydat.current}
          onClose={() => dialogs.setDataSourceOpen(false)}
          onInstalled={hydat.onInstalled}
        />
      )}
      <AboutDialog open={dialogs.aboutOpen} onClose={() => dialogs.setAboutOpen(false)} />
      {hydat.setup.visible && <HydatSetupDialog {...hydat.setup} />}
    </>
  );
}

function Workspace({
  domains,
  data,
  theme,
  embed,
  onActivate,
  onVisibleCountChange,
  hydatStatus,
}: {
  domains: Domains;
  data: ShellData;
  theme: Theme;
  embed: boolean;
  onActivate: (id: string) => void;
  onVisibleCountChange: (count: number) => void;
  hydatStatus: Hydat['current'];
}) {
  const { current } = domains;
  return (
    <div className="workspace">
      <StationMap
        domain={domains.domain}
        theme={theme}
        stations={domains.domain === 'hydrometric' ? (data.hydroStations ?? []) : data.climateStations}
        filters={current.filters}
        activeStationId={current.activeStation}
        selectedIds={current.retrievalSet}
        recentStationIds={current.recent}
        isLoading={data.catalog.isLoading}
        onFiltersChange={domains.onFiltersChange}
        onActivate={onActivate}
        onToggleSelected={embed ? undefined : domains.onToggleSelected}
        onAddManySelected={embed ? undefined : domains.onAddManySelected}
        onVisibleCountChange={onVisibleCountChange}
        focusNonce={domains.focusNonce}
      />
      <StartupNotice text={data.startupNotice} />
      {!embed && <RetrievalSlot domains={domains} data={data} hydatStatus={hydatStatus} />}
    </div>
  );
}

export function AppShell() {
  // Read at the first render, in this order: domain, fragment, recent lists, online only, theme.
  const [embed] = useState(() => isEmbedAddress(window.location));
  const domains = useDomains(embed);
  const { domain, current } = domains;
  const hydat = useHydat(domain);
  const [theme, setTheme] = useTheme();
  const [viewportCount, setViewportCount] = useState(0);
  const dialogs = useDialogs();
  const data = useShellData(domains, hydat);
  const { catalog, globalError } = data;
  const navigation = useNavigation(domains, dialogs);
  const retrievalShown = !embed && current.retrievalOpen;
  const retrievalSmall = retrievalShown && retrievalCompact(current);

  return (
    <main
      className={cn(
        'app-shell',
        current.detailOpen && 'panel-open',
        embed && 'embed-mode',
        retrievalShown && !retrievalSmall && 'has-retrieval-panel',
        retrievalSmall && 'has-compact-retrieval',
      )}
    >
      <AppHeader
        domain={domain}
        onDomainChange={navigation.switchDomain}
        refreshing={catalog.refresh.isPending}
        onRefresh={globalError.sync}
        hydatStatus={hydat.current}
        theme={theme}
        onThemeChange={setTheme}
        onOpenDataSources={() => dialogs.setDataSourceOpen(true)}
        onOpenAbout={() => dialogs.setAboutOpen(true)}
      />
      <PageNotices>
        <GlobalErrorAlert text={globalError.shown} onDismiss={globalError.dismiss} />
      </PageNotices>
      <ConnectionNotice />
      <Workspace
        domains={domains}
        data={data}
        theme={theme}
        embed={embed}
        onActivate={navigation.activate}
        onVisibleCountChange={setViewportCount}
        hydatStatus={hydat.current}
      />
      <DetailSlot domains={domains} data={data} dialogs={dialogs} onClose={navigation.closeDetail} />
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
        hydatChecking={hydat.status.isLoading}
      />
      <ShellDialogs domain={domain} hydat={hydat} dialogs={dialogs} />
    </main>
  );
}
