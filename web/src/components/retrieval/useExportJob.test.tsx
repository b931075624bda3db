import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../testing/fakeShell.ts';
import type { ExportResult } from '../../lib/types.ts';
import { useExportJob, type ExportStart } from './useExportJob.ts';

let shell: FakeShell;
afterEach(() => shell.uninstall());

function renderJob(keepProgressOnResult: boolean) {
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook(() => useExportJob({ keepProgressOnResult }), { wrapper });
}

// An export that reports one station under way, then ends as `end` says.
function job(end: (jobId: string) => Promise<ExportResult>): ExportStart {
  return {
    kind: 'series',
    defaultName: 'out.csv',
    filters: [],
    message: 'Preparing export',
    run: async (jobId) => {
      shell.emit('job-progress', { jobId, phase: 'query', completed: 0, total: 1, message: 'Retrieving 01BD9001' });
      await new Promise((resolve) => setTimeout(resolve, 0));
      return end(jobId);
    },
  };
}

describe('a job that ends leaves the running list', () => {
  it.each([
    ['fails', 'network request failed: error sending request for url (http://x/)'],
    ['is cancelled by the back end', 'job was cancelled'],
  ])('when it %s', async (_, text) => {
    shell = installFakeShell({ 'shell:dialog.save': () => '/exports/out.csv' });
    const { result } = renderJob(true);
    await act(() => result.current.start(job(() => Promise.reject(text))));
    await waitFor(() => expect(result.current.pending).toBe(false));
    expect(result.current.progress).toBeNull();
    expect(result.current.running).toBe(false);
    if (text === 'job was cancelled') expect(result.current.cancelled).toBe(true);
    else expect(result.current.error).toBe(text);
  });
});
