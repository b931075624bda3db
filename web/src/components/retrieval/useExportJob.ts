// The job state of one retrieval panel: one export at a time, its progress (only the events of
// its own job id), its result, and the last error of each kind of export.
import { useMutation } from '@tanstack/react-query';
import { useEffect, useRef, useState, type RefObject } from 'react';
import { commandClient } from '../../lib/commandClient.ts';
import { CANCELLED_TEXT, commandErrorText } from '../../lib/errors.ts';
import type { DialogFilter } from '../../lib/shell.ts';
import type { ExportResult, JobProgress } from '../../lib/types.ts';

export type ExportKind = 'series' | 'metadata';

// A result with the kind of export that made it, which its headline reads.
export interface KindedResult {
  value: ExportResult;
  kind: ExportKind;
}

export interface ExportStart {
  kind: ExportKind;
  defaultName: string;
  filters: DialogFilter[];
  message: string;
  run: (jobId: string, path: string) => Promise<ExportResult>;
  onResult?: (result: ExportResult) => void;
}

interface ExportRun {
  job: ExportStart;
  jobId: string;
  path: string;
}

const failureText = (failure: unknown) => commandErrorText(failure) ?? String(failure);

// The file the user chose, or null when the dialog was cancelled or failed (its failure is told).
async function askPath(job: ExportStart, onFailure: (text: string) => void): Promise<string | null> {
  try {
    return await commandClient.saveDialog(job.defaultName, job.filters);
  } catch (failure) {
    onFailure(failureText(failure));
    return null;
  }
}

// The progress events of the current job; the ref is read by the listener, which outlives the
// draw it was made in.
function useJobProgress(currentJobId: RefObject<string | null>) {
  const [progress, setProgress] = useState<JobProgress | null>(null);
  useEffect(() => {
    let stop: (() => void) | null = null;
    let unmounted = false;
    void commandClient
      .subscribeJobProgress((payload) => {
        if (currentJobId.current !== null && payload.jobId === currentJobId.current) setProgress(payload);
      })
      .then((unsubscribe) => {
        if (unmounted) unsubscribe();
        else stop = unsubscribe;
      });
    return () => {
      unmounted = true;
      stop?.();
    };
  }, [currentJobId]);
  return [progress, setProgress] as const;
}

export function useExportJob({ keepProgressOnResult }: { keepProgressOnResult: boolean }) {
  const currentJobId = useRef<string | null>(null);
  const cancelledJobId = useRef<string | null>(null);
  const [progress, setProgress] = useJobProgress(currentJobId);
  const [errors, setErrors] = useState<Record<ExportKind, string | null>>({ series: null, metadata: null });
  // The user cancelled the last job: a neutral note, not the failure the back end answers with.
  const [cancelled, setCancelled] = useState(false);
  const exportRun = useMutation<KindedResult, unknown, ExportRun>({
    // The back end answers through the shell, network or not: a local HYDAT export runs offline.
    networkMode: 'always',
    mutationFn: async ({ job, jobId, path }) => ({ value: await job.run(jobId, path), kind: job.kind }),
  });
  const setError = (kind: ExportKind, text: string | null) => setErrors((all) => ({ ...all, [kind]: text }));

  const begin = (job: ExportStart) => {
    const jobId = commandClient.newJobId();
    currentJobId.current = jobId;
    setCancelled(false);
    setError(job.kind, null);
    setProgress({ jobId, phase: 'export', completed: 0, total: null, message: job.message });
    return jobId;
  };

  const start = async (job: ExportStart) => {
    const path = await askPath(job, (text) => setError(job.kind, text));
    if (path === null) return;
    const jobId = begin(job);
    try {
      const answer = await exportRun.mutateAsync({ job, jobId, path });
      currentJobId.current = null;
      // A cancel that came after the writer's last test does not stop the file.
      setCancelled(false);
      if (!keepProgressOnResult) setProgress(null);
      job.onResult?.(answer.value);
    } catch (failure) {
      currentJobId.current = null;
      // A job that ended leaves the running list whichever way it ended.
      setProgress(null);
      const text = failureText(failure);
      if (cancelledJobId.current === jobId || text === CANCELLED_TEXT) setCancelled(true);
      else setError(job.kind, text);
    }
  };

  // The job runs until it answers or the user cancels it.
  const runningJobId = exportRun.isPending && !cancelled ? (exportRun.variables?.jobId ?? null) : null;

  // The back end may go on retrieving for a while before it answers: the progress of a job the
  // user has given up goes at once.
  const cancel = () => {
    if (runningJobId !== null) void commandClient.cancelJob(runningJobId).catch(() => {});
    cancelledJobId.current = runningJobId;
    currentJobId.current = null;
    setProgress(null);
    setCancelled(true);
  };

  // A job under way keeps its answer to come; only a finished one's result goes.
  const clearView = () => {
    setProgress(null);
    if (!exportRun.isPending) exportRun.reset();
    setCancelled(false);
  };

  return {
    progress,
    result: exportRun.data ?? null,
    running: runningJobId !== null,
    pending: exportRun.isPending,
    cancelled,
    error: errors.series ?? errors.metadata,
    start,
    cancel,
    clearView,
  };
}

export type ExportJob = ReturnType<typeof useExportJob>;
