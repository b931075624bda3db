import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell.ts';
import type { Domain } from '../lib/pageTypes.ts';
import type { HydatStatus } from '../lib/types.ts';
import { useHydat } from './useHydat.ts';

const notInstalled: HydatStatus = { installed: false, databasePath: null, releaseDate: null, sha256: null, sizeBytes: null };
const installed: HydatStatus = { ...notInstalled, installed: true, releaseDate: '2025-01-15' };

let shell: FakeShell;
let hydat: HydatStatus;

function renderHydat(domain: Domain = 'hydrometric') {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  return renderHook(({ current }: { current: Domain }) => useHydat(current), {
    wrapper,
    initialProps: { current: domain },
  });
}

beforeEach(() => {
  localStorage.clear();
  hydat = notInstalled;
});
afterEach(() => shell.uninstall());

describe('the HYDAT first-run setup', () => {
  it('is shown in the shell while HYDAT is not installed, and goes on Continue for good', async () => {
    shell = installFakeShell({ hydat_status: () => hydat });
    const { result } = renderHydat();
    await waitFor(() => expect(result.current.setup.visible).toBe(true));
    act(() => result.current.setup.onContinue());
    expect(result.current.setup.visible).toBe(false);
    expect(localStorage.getItem('veltrane-hydat-online-only')).toBe('true');
  });

  it('is never shown once online only is stored, nor in the meteorological domain', async () => {
    shell = installFakeShell({ hydat_status: () => hydat });
    localStorage.setItem('veltrane-hydat-online-only', 'true');
    const { result } = renderHydat();
    await waitFor(() => expect(result.current.status.isSuccess).toBe(true));
    expect(result.current.setup.visible).toBe(false);

    localStorage.clear();
    const meteorological = renderHydat('meteorological');
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(shell.callsOf('hydat_status')).toHaveLength(1);
    expect(meteorological.result.current.setup.visible).toBe(false);
  });

  it('takes any job progress and fetches the status again on "complete"', async () => {
    shell = installFakeShell({ hydat_status: () => hydat });
    const { result } = renderHydat();
    await waitFor(() => expect(result.current.setup.visible).toBe(true));
    const download = { jobId: 'other', phase: 'download', completed: 5, total: null, message: 'Downloading' };
    act(() => shell.emit('job-progress', download));
    expect(result.current.setup.progress).toEqual(download);
    hydat = installed;
    act(() =>
      shell.emit('job-progress', { ...download, phase: 'complete', message: 'HYDAT is ready' }),
    );
    expect(result.current.setup.visible).toBe(false);
    await waitFor(() => expect(result.current.current).toEqual(installed));
    expect(shell.callsOf('hydat_status')).toHaveLength(2);
  });

  it('downloads with a new job id and keeps the answer as the status', async () => {
    shell = installFakeShell({ hydat_status: () => hydat, install_latest_hydat: () => installed });
    const { result } = renderHydat();
    await waitFor(() => expect(result.current.setup.visible).toBe(true));
    act(() => result.current.setup.onDownload());
    await waitFor(() => expect(result.current.current).toEqual(installed));
    expect(result.current.setup.setupKind).toBe('download');
    expect(shell.callsOf('install_latest_hydat')[0]?.jobId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('retries a failed import with the same path and a new job id, without the picker', async () => {
    shell = installFakeShell({
      hydat_status: () => hydat,
      'shell:dialog.open': () => '/data/Hydat.zip',
      import_hydat: () => {
        throw 'archive operation failed: truncated';
      },
    });
    const { result } = renderHydat();
    await waitFor(() => expect(result.current.setup.visible).toBe(true));
    await act(() => result.current.setup.onImport());
    await waitFor(() => expect(result.current.setup.error?.message).toBe('archive operation failed: truncated'));
    act(() => result.current.setup.onRetry());
    await waitFor(() => expect(shell.callsOf('import_hydat')).toHaveLength(2));
    const [first, second] = shell.callsOf('import_hydat');
    expect(second?.path).toBe('/data/Hydat.zip');
    expect(second?.jobId).not.toBe(first?.jobId);
    expect(shell.callsOf('shell:dialog.open')).toHaveLength(1);
  });

  it('does nothing when the archive picker is cancelled', async () => {
    shell = installFakeShell({ hydat_status: () => hydat, 'shell:dialog.open': () => null });
    const { result } = renderHydat();
    await waitFor(() => expect(result.current.setup.visible).toBe(true));
    await act(() => result.current.setup.onImport());
    expect(result.current.setup.setupStarted).toBe(false);
    expect(shell.callsOf('import_hydat')).toHaveLength(0);
  });
});
