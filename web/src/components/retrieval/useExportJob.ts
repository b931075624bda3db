// The job state of one retrieval panel: one export at a time, its progress (only the events of
// its own job id), its result, and the last error of each kind of export.
import { useEffect, useRef, useState } from 'react';
import { commandClient } from '../../lib/commandClient.ts';
import { commandErrorText } from '../../lib/errors.ts';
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
  // Read by the event listener, which outlives the draw it was made in.
  const currentJobId = useRef<string | null>(null);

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
    setErrors((all) => ({ ...all, [job.kind]: null }));
    setProgress({ jobId, phase: 'export', completed: 0, total: null, message: job.message });
    setPending(true);
    try {
      const answer = await job.run(jobId, path);
      endJob();
      setResult({ value: answer, kind: job.kind });
      if (!keepProgressOnResult) setProgress(null);
      job.onResult?.(answer);
    } catch (failure) {
      endJob();
      setErrors((all) => ({ ...all, [job.kind]: commandErrorText(failure) ?? String(failure) }));
    } finally {
      setPending(false);
    }
  };

  const cancel = () => {
    if (runningJobId !== null) void commandClient.cancelJob(runningJobId).catch(() => {});
    endJob();
  };

  const clearView = () => {
    setProgress(null);
    setResult(null);
  };

  return {
    progress,
    result,
    running: runningJobId !== null,
    pending,
    error: errors.series ?? errors.metadata,
    start,
    cancel,
    clearView,
  };
}

export type ExportJob = ReturnType<typeof useExportJob>;
