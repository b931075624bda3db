import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { PRODUCT_VERSION } from '../lib/product.ts';
import { StatusBar, type StatusBarProps } from './StatusBar.tsx';

const base: StatusBarProps = {
  domain: 'hydrometric',
  refreshing: false,
  statusLoading: false,
  catalogStatus: { stationCount: 12345, lastUpdated: null, source: 'ECCC GeoMet', stale: false, notice: null },
  catalogFailed: false,
  viewportCount: 1500,
  retrievalCount: 3,
  embed: false,
  hydatStatus: null,
};

function texts(props: Partial<StatusBarProps>) {
  const { container } = render(<StatusBar {...base} {...props} />);
  return [...container.querySelectorAll('footer > span')].map((span) => span.textContent).filter(Boolean);
}

describe('StatusBar', () => {
  it('reads the hydrometric state with digit grouping', () => {
    expect(texts({})).toEqual([
      `Veltrane ${PRODUCT_VERSION}`,
      '12,345 stations cached',
      '1,500 in viewport',
      '3 in retrieval set',
      'HYDAT not installed · GeoMet only',
      'ECCC GeoMet',
    ]);
    const product = `Veltrane ${PRODUCT_VERSION}`;
    expect(screen.getByText(product)).toHaveAttribute('title', product);
  });

  it('names the catalogue while it synchronizes, with a busy dot', () => {
    const { container } = render(<StatusBar {...base} domain="meteorological" refreshing />);
    expect(screen.getByText('Synchronizing ECCC climate station catalogue')).toBeInTheDocument();
    expect(container.querySelector('.status-dot')).toHaveClass('is-busy');
    expect(screen.getByText('ECCC climate-daily / climate-hourly')).toBeInTheDocument();
    expect(screen.getByText('SWOB real-time')).toBeInTheDocument();
  });

  it('shows a failed empty catalogue by the dot, which is busy again while a refresh runs', () => {
    const dot = (props: Partial<StatusBarProps>) => {
      const { container, unmount } = render(<StatusBar {...base} {...props} />);
      const classes = [...(container.querySelector('.status-dot')?.classList ?? [])];
      unmount();
      return classes;
    };
    expect(dot({})).toEqual(['status-dot']);
    expect(dot({ catalogFailed: true })).toEqual(['status-dot', 'is-failed']);
    expect(dot({ catalogFailed: true, refreshing: true })).toEqual(['status-dot', 'is-busy']);
  });

  it('says HYDAT is being checked until its first status answers', () => {
    expect(texts({ hydatChecking: true })).toContain('Checking HYDAT…');
    expect(texts({ hydatChecking: false })).toContain('HYDAT not installed · GeoMet only');
    // An answer already there stays shown while it is fetched again.
    const installed = { installed: true, databasePath: '/h', releaseDate: '20261015', sha256: 'ab', sizeBytes: 1 };
    expect(texts({ hydatChecking: true, hydatStatus: installed })).toContain('HYDAT 20261015');
  });

  it('counts 0 without a status and leaves out the retrieval set in embed mode', () => {
    expect(texts({ catalogStatus: null, embed: true })).not.toContain('3 in retrieval set');
    expect(screen.getAllByText('0 stations cached')).toHaveLength(1);
  });

  it('shows the installed HYDAT release, or "installed" without a date', () => {
    const installed = { installed: true, databasePath: '/h', releaseDate: '2025-01-15', sha256: null, sizeBytes: 1 };
    expect(texts({ hydatStatus: installed })).toContain('HYDAT 2025-01-15');
    expect(texts({ hydatStatus: { ...installed, releaseDate: null } })).toContain('HYDAT installed');
  });
});
