// The job state of one retrieval panel: one export at a time, its progress (only the events of
// its own job id), its result, and the last error of each kind of export.
import { useEffect, useRef, useState } from 'react';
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

export function useExportJob({ keepProgressOnResult }: { keepProgressOnResult: boolean }) {
  const [progress, setProgress] = useState<JobProgress | null>(null);
  const [result, setResult] = useState<KindedResult | null>(null);
  const [runningJobId, setRunningJobId] = useState<string | null>(null);
  const [pending, setPending] = useState(false);
  const [errors, setErrors] = useState<Record<ExportKind, string | null>>({ series: null, metadata: null });
  // The user cancelled the last job: a neutral note, not the failure the back end answers with.
  const [cancelled, setCancelled] = useState(false);
  // Read by the event listener, which outlives the draw it was made in.
  const currentJobId = useRef<string | null>(null);
  const cancelledJobId = useRef<string | null>(null);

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
  }, []);

  const endJob = () => {
    currentJobId.current = null;
    setRunningJobId(null);
  };

  const start = async (job: ExportStart) => {
    let path: string | null;
    try {
      path = await commandClient.saveDialog(job.defaultName, job.filters);
    } catch (failure) {
      setErrors((all) => ({ ...all, [job.kind]: commandErrorText(failure) ?? String(failure) }));
      return;
    }
    if (path === null) return;
    const jobId = commandClient.newJobId();
    currentJobId.current = jobId;
    setRunningJobId(jobId);
    setResult(null);
    setCancelled(false);
    setErrors((all) => ({ ...all, [job.kind]: null }));
    setProgress({ jobId, phase: 'export', completed: 0, total: null, message: job.message });
    setPending(true);
    try {
      const answer = await job.run(jobId, path);
      endJob();
      // A cancel that came after the writer's last test does not stop the file.
      setCancelled(false);
      setResult({ value: answer, kind: job.kind });
      if (!keepProgressOnResult) setProgress(null);
      job.onResult?.(answer);
    } catch (failure) {
      endJob();
      const text = commandErrorText(failure) ?? String(failure);
      if (cancelledJobId.current === jobId || text === CANCELLED_TEXT) {
        setProgress(null);
        setCancelled(true);
      } else setErrors((all) => ({ ...all, [job.kind]: text }));
    } finally {
      setPending(false);
    }
  };

  // The back end may go on retrieving for a while before it answers: the progress of a job the
  // user has given up goes at once.
  const cancel = () => {
    if (runningJobId !== null) void commandClient.cancelJob(runningJobId).catch(() => {});
    cancelledJobId.current = runningJobId;
    endJob();
    setProgress(null);
    setCancelled(true);
  };

  const clearView = () => {
    setProgress(null);
    setResult(null);
    setCancelled(false);
  };

  return {
    progress,
    result,
    running: runningJobId !== null,
    pending,
    cancelled,
    error: errors.series ?? errors.metadata,
    start,
    cancel,
    clearView,
  };
}

export type ExportJob = ReturnType<typeof useExportJob>;
