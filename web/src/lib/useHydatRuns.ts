// The two runs that put a HYDAT archive in place: the download of the latest release and the
// import of an archive on disk. Each run takes a new job id; its answer is the new status.
import { useMutation } from '@tanstack/react-query';
import { commandClient } from './commandClient.ts';
import type { HydatStatus } from './types.ts';

export function useHydatRuns(onInstalled: (status: HydatStatus) => void) {
  const install = useMutation<HydatStatus, Error, void>({
    mutationFn: () => commandClient.installLatestHydat(commandClient.newJobId()),
    onSuccess: onInstalled,
  });
  const importArchive = useMutation<HydatStatus, Error, string>({
    mutationFn: (path) => commandClient.importHydat(path, commandClient.newJobId()),
    onSuccess: onInstalled,
  });
  return { install, importArchive };
}
