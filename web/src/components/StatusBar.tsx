// The footer line: product, catalogue state, counts and the data sources in use.
import { PRODUCT_NAME, PRODUCT_VERSION } from '../lib/product.ts';
import type { Domain } from '../lib/pageTypes.ts';
import type { CatalogStatus, HydatStatus } from '../lib/types.ts';
import { countText } from '../lib/counts.ts';
import { cn } from './ui/cn.ts';

export interface StatusBarProps {
  domain: Domain;
  refreshing: boolean;
  statusLoading: boolean;
  catalogStatus: CatalogStatus | null;
  // The catalogue holds no station and its last refresh failed.
  catalogFailed: boolean;
  viewportCount: number;
  retrievalCount: number;
  embed: boolean;
  hydatStatus: HydatStatus | null;
  // The first HYDAT status is still awaited: the back end may be checking the archive.
  hydatChecking?: boolean;
}

const grouped = (count: number) => new Intl.NumberFormat().format(count);

function hydatText(status: HydatStatus | null, checking: boolean): string {
  if (checking && !status) return 'Checking HYDAT…';
  if (!status?.installed) return 'HYDAT not installed · GeoMet only';
  return `HYDAT ${status.releaseDate ?? 'installed'}`;
}

export function StatusBar(props: StatusBarProps) {
  const { domain, refreshing } = props;
  const product = `${PRODUCT_NAME} ${PRODUCT_VERSION}`;
  const catalogue = refreshing
    ? `Synchronizing ${domain === 'hydrometric' ? 'WSC' : 'ECCC climate'} station catalogue`
    : `${countText(props.catalogStatus?.stationCount ?? 0, 'station')} cached`;
  const sources =
    domain === 'hydrometric'
      ? [hydatText(props.hydatStatus, props.hydatChecking ?? false), 'ECCC GeoMet']
      : ['ECCC climate-daily / climate-hourly', 'SWOB real-time'];
  return (
    <footer className="status-bar">
      <span title={product}>{product}</span>
      <span className="status-item" data-status="catalogue">
        <span
          className={cn(
            'status-dot',
            refreshing || props.statusLoading ? 'is-busy' : props.catalogFailed && 'is-failed',
          )}
          aria-hidden="true"
        />
        {catalogue}
      </span>
      <span>{grouped(props.viewportCount)} in viewport</span>
      {!props.embed && <span>{grouped(props.retrievalCount)} in retrieval set</span>}
      <span className="status-spacer" />
      {sources.map((source) => (
        <span key={source}>{source}</span>
      ))}
    </footer>
  );
}
