// The HYDAT status of the hydrometric domain, and the first-run setup the shell carries out for
// the setup dialog: its install and import runs, its progress and the online-only choice.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { commandClient } from '../lib/commandClient.ts';
import { isDesktop } from '../lib/shell.ts';
import { readStorage, StorageKeys, writeStorage } from '../lib/storage.ts';
import type { Domain, SetupKind } from '../lib/pageTypes.ts';
import type { HydatStatus, JobProgress } from '../lib/types.ts';
import { useHydatRuns } from '../lib/useHydatRuns.ts';
import { useShellEvent } from '../lib/useShellEvent.ts';
import { queries } from '../lib/queries.ts';

// The key is the same whether the query runs or not.
const HYDAT_STATUS_KEY = queries.hydatStatus(false).queryKey;

// The choice to go on without HYDAT, kept across starts.
function useOnlineOnly() {
  const [onlineOnly, setOnlineOnly] = useState(
    () => readStorage(StorageKeys.hydatOnlineOnly) === 'true',
  );
  const chooseOnlineOnly = () => {
    writeStorage(StorageKeys.hydatOnlineOnly, 'true');
    setOnlineOnly(true);
  };
  return [onlineOnly, chooseOnlineOnly] as const;
}

// Every payload of any job is the setup progress while the domain is hydrometric; the last one
// stays after a switch. A completed job means the status has changed.
function useSetupProgress(hydrometric: boolean) {
  const queryClient = useQueryClient();
  const [progress, setProgress] = useState<JobProgress | null>(null);
  const takeProgress = (payload: JobProgress) => {
    setProgress(payload);
    if (payload.phase === 'complete') {
      void queryClient.invalidateQueries({ queryKey: HYDAT_STATUS_KEY });
    }
  };
  useShellEvent(commandClient.subscribeJobProgress, takeProgress, hydrometric);
  return [progress, setProgress] as const;
}

export function useHydat(domain: Domain) {
  const queryClient = useQueryClient();
  const hydrometric = domain === 'hydrometric';
  const status = useQuery(queries.hydatStatus(hydrometric));

  const [progress, setProgress] = useSetupProgress(hydrometric);
  const [setupKind, setSetupKind] = useState<SetupKind | null>(null);
  const [lastImportPath, setLastImportPath] = useState<string | null>(null);
  const [onlineOnly, chooseOnlineOnly] = useOnlineOnly();

  const keepStatus = (answer: HydatStatus) => queryClient.setQueryData(HYDAT_STATUS_KEY, answer);
  const { install, importArchive } = useHydatRuns(keepStatus);

  const startSetup = (kind: SetupKind) => {
    setProgress(null);
    setSetupKind(kind);
    install.reset();
    importArchive.reset();
  };

  const download = () => {
    startSetup('download');
    install.mutate();
  };

  const importFrom = (path: string) => {
    setLastImportPath(path);
    startSetup('import');
    importArchive.mutate(path);
  };

  const setupActions = {
    onDownload: download,
    onImport: async () => {
      const path = await commandClient.pickHydatArchive().catch(() => null);
      if (path !== null) importFrom(path);
    },
    onRetry: () => {
      setProgress(null);
      if (setupKind === 'import' && lastImportPath !== null) {
        importArchive.reset();
        importArchive.mutate(lastImportPath);
      } else {
        download();
      }
    },
    onContinue: chooseOnlineOnly,
  };

  const setupVisible =
    hydrometric &&
    isDesktop() &&
    status.status === 'success' &&
    !onlineOnly &&
    !status.data.installed &&
    progress?.phase !== 'complete';

  return {
    status,
    // The last answer, kept when a later fetch fails.
    current: status.data ?? null,
    setup: {
      visible: setupVisible,
      progress,
      error: install.error ?? importArchive.error ?? null,
      setupStarted: setupKind !== null,
      setupKind,
      ...setupActions,
    },
    onInstalled: keepStatus,
  };
}
