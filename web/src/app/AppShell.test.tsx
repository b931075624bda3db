import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell.ts';
import type { CatalogStatus } from '../lib/types.ts';
import { AppShell } from './AppShell.tsx';

const status = (stationCount: number, stale = false): CatalogStatus => ({
  stationCount,
  lastUpdated: stationCount ? '2025-01-01T00:00:00+00:00' : null,
  source: 'ECCC GeoMet',
  stale,
  notice: null,
});

const notInstalled = {
  installed: false,
  databasePath: null,
  releaseDate: null,
  sha256: null,
  sizeBytes: null,
};

let shell: FakeShell;

function renderShell() {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return render(
    <QueryClientProvider client={client}>
      <AppShell />
    </QueryClientProvider>,
  );
}

// Lets pending replies and the effects they cause run.
async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}

beforeEach(() => {
  localStorage.clear();
  // The first-run HYDAT setup would stand in front of the views under test.
  localStorage.setItem('veltrane-hydat-online-only', 'true');
  window.history.replaceState(null, '', '/');
  document.documentElement.className = '';
  document.documentElement.removeAttribute('data-theme');
});
afterEach(() => shell.uninstall());

describe('the automatic catalogue refresh', () => {
  it('refreshes both empty catalogues once at start and reads them again', async () => {
    let hydro = status(0);
    let climate = status(0);
    shell = installFakeShell({
      catalog_status: () => hydro,
      climate_catalog_status: () => climate,
      list_stations: () => [],
      list_climate_stations: () => [],
      hydat_status: () => notInstalled,
      refresh_station_catalog: () => (hydro = status(12345)),
      refresh_climate_catalog: () => (climate = status(8000)),
    });
    renderShell();
    await waitFor(() => expect(screen.getByText('12,345 stations cached')).toBeInTheDocument());
    await settle();
    expect(shell.callsOf('refresh_station_catalog')).toHaveLength(1);
    expect(shell.callsOf('refresh_climate_catalog')).toHaveLength(1);
    expect(shell.callsOf('catalog_status')).toHaveLength(2);
    expect(shell.callsOf('list_stations')).toHaveLength(2);
    expect(shell.callsOf('list_climate_stations')).toHaveLength(2);
    expect(shell.callsOf('list_stations')[0]).toEqual({
      query: { provinces: [], activeOnly: true, realTimeOnly: false, limit: 10000 },
    });
    expect(shell.callsOf('list_climate_stations')[0]).toEqual({
      query: { provinces: [], hasDailyData: true, recentOnly: false, limit: 10000 },
    });
  });

  it('does not refresh a stale catalogue again after a success, even if it still says stale', async () => {
    shell = installFakeShell({
      catalog_status: () => status(5, true),
      climate_catalog_status: () => status(5),
      list_stations: () => [],
      list_climate_stations: () => [],
      hydat_status: () => notInstalled,
      refresh_station_catalog: () => status(5, true),
    });
    renderShell();
    await waitFor(() => expect(shell.callsOf('catalog_status')).toHaveLength(2));
    await settle();
    expect(shell.callsOf('refresh_station_catalog')).toHaveLength(1);
    expect(shell.callsOf('refresh_climate_catalog')).toHaveLength(0);
  });

  it('shows a failed refresh in the alert, tries it only once, and hides it when dismissed', async () => {
    shell = installFakeShell({
      catalog_status: () => status(0),
      climate_catalog_status: () => status(3),
      list_stations: () => [],
      list_climate_stations: () => [],
      hydat_status: () => notInstalled,
      refresh_station_catalog: () => {
        throw 'network request failed: Could not connect to server';
      },
    });
    renderShell();
    const alert = await screen.findByRole('alert');
    expect(alert).toHaveClass('global-error');
    // Plain words; the back end's text only under Details.
    expect(alert).toHaveTextContent('The data service could not be reached. Check the connection and try again.');
    expect(alert).not.toHaveTextContent('network request failed');
    fireEvent.click(screen.getByRole('button', { name: 'Details' }));
    expect(alert).toHaveTextContent('network request failed: Could not connect to server');
    // The notice sits in the strip under the header, out of the workspace it would cover.
    expect(alert.closest('.page-notices')).not.toBeNull();
    expect(alert.closest('.workspace')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss error' }));
    await settle();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(shell.callsOf('refresh_station_catalog')).toHaveLength(1);

    // Sync tries again; the user asked, so the same text failing again shows again.
    fireEvent.click(screen.getByRole('button', { name: 'Sync' }));
    await settle();
    expect(shell.callsOf('refresh_station_catalog')).toHaveLength(2);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'The data service could not be reached. Check the connection and try again.',
    );
  });

  it('shows an empty catalogue whose refresh failed by its dot, also once the text is dismissed', async () => {
    let hydro = status(0);
    let fail = true;
    shell = installFakeShell({
      catalog_status: () => hydro,
      climate_catalog_status: () => status(3),
      list_stations: () => [],
      list_climate_stations: () => [],
      hydat_status: () => notInstalled,
      refresh_station_catalog: () => {
        if (fail) throw 'network request failed: Could not connect to server';
        return (hydro = status(7));
      },
    });
    const { container } = renderShell();
    const dot = () => container.querySelector('.status-dot');
    await screen.findByRole('alert');
    expect(dot()).toHaveClass('is-failed');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss error' }));
    await settle();
    expect(dot()).toHaveClass('is-failed');

    // The other domain's catalogue is fine; a refresh that succeeds clears the mark.
    fireEvent.click(screen.getByRole('button', { name: 'Meteorological' }));
    await settle();
    expect(dot()).not.toHaveClass('is-failed');
    fireEvent.click(screen.getByRole('button', { name: 'Hydrometric' }));
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Sync' }));
    await waitFor(() => expect(screen.getByText('7 stations cached')).toBeInTheDocument());
    expect(dot()).not.toHaveClass('is-failed');
  });

  it('keeps a dismissed text hidden when it comes back by itself', async () => {
    shell = installFakeShell({
      catalog_status: () => {
        throw 'database error: disk I/O error';
      },
      climate_catalog_status: () => status(3),
      list_stations: () => [],
      list_climate_stations: () => [],
      hydat_status: () => notInstalled,
      refresh_station_catalog: () => status(3),
    });
    renderShell();
    await screen.findByRole('alert');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss error' }));
    await settle();
    // A Sync that succeeds reads the status again, which fails with the dismissed text.
    fireEvent.click(screen.getByRole('button', { name: 'Sync' }));
    await settle();
    expect(shell.callsOf('refresh_station_catalog')).toHaveLength(1);
    expect(shell.callsOf('catalog_status').length).toBeGreaterThan(1);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('settings and the address', () => {
  it('starts dark without a stored theme or a system preference, and stores each switch', async () => {
    shell = installFakeShell({ catalog_status: () => status(1), climate_catalog_status: () => status(1) });
    renderShell();
    const root = document.documentElement;
    expect(root).toHaveAttribute('data-theme', 'dark');
    expect(root).toHaveClass('dark');
    expect(localStorage.getItem('veltrane-theme')).toBe('dark');
    fireEvent.click(screen.getByRole('button', { name: 'Switch to light theme' }));
    expect(root).toHaveAttribute('data-theme', 'light');
    expect(root).not.toHaveClass('dark');
    expect(localStorage.getItem('veltrane-theme')).toBe('light');
    fireEvent.click(screen.getByRole('button', { name: 'Switch to dark theme' }));
    expect(localStorage.getItem('veltrane-theme')).toBe('dark');
    await settle();
  });

  it('opens the fragment station in the stored domain and rewrites the fragment on a switch', async () => {
    window.history.replaceState(null, '', '/?x=1#station=05BB001');
    localStorage.setItem('veltrane-recent-stations', '[1,"05AA001"]');
    shell = installFakeShell({
      catalog_status: () => status(1),
      climate_catalog_status: () => status(1),
      list_stations: () => [],
      list_climate_stations: () => [],
      hydat_status: () => notInstalled,
    });
    renderShell();
    await settle();
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(
      '/?x=1#station=05BB001',
    );
    expect(localStorage.getItem('veltrane-domain')).toBe('hydrometric');
    expect(localStorage.getItem('veltrane-recent-stations')).toBe('["05AA001"]');
    expect(localStorage.getItem('veltrane-recent-climate-stations')).toBe('[]');
    expect(document.querySelector('.app-shell')).toHaveClass('panel-open');

    fireEvent.click(screen.getByRole('button', { name: 'Meteorological' }));
    await settle();
    expect(window.location.hash).toBe('');
    expect(window.location.search).toBe('?x=1');
    expect(localStorage.getItem('veltrane-domain')).toBe('meteorological');
    expect(screen.queryByRole('button', { name: /Data sources/ })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Hydrometric' }));
    await settle();
    expect(window.location.hash).toBe('#station=05BB001');
  });
});
