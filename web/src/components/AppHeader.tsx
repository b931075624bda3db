// The page's own title bar: logo, domain switcher, drag region, actions and window controls.
import { Database01Icon, Moon02Icon, Refresh01Icon, Sun03Icon } from '@hugeicons/core-free-icons';
import { CloudSunIcon, DropIcon } from '@phosphor-icons/react';
import { Toggle } from '@base-ui/react/toggle';
import { ToggleGroup } from '@base-ui/react/toggle-group';
import { commandClient } from '../lib/commandClient.ts';
import { PRODUCT_NAME } from '../lib/product.ts';
import type { Domain, Theme } from '../lib/pageTypes.ts';
import type { HydatStatus } from '../lib/types.ts';
import { Badge } from './ui/badge.tsx';
import { Button } from './ui/button.tsx';
import { cn } from './ui/cn.ts';
import { Icon } from './ui/icon.tsx';
import { Separator } from './ui/separator.tsx';
import { Tooltip } from './ui/tooltip.tsx';
import { WindowControls } from './WindowControls.tsx';

export interface AppHeaderProps {
  domain: Domain;
  onDomainChange: (domain: Domain) => void;
  refreshing: boolean;
  onRefresh: () => void;
  hydatStatus: HydatStatus | null;
  theme: Theme;
  onThemeChange: (theme: Theme) => void;
  onOpenDataSources: () => void;
  onOpenAbout: () => void;
}

const DOMAIN_ITEMS = [
  {
    value: 'hydrometric',
    tooltip: 'Water Survey of Canada river and lake stations',
    icon: DropIcon,
    text: 'Hydrometric',
  },
  {
    value: 'meteorological',
    tooltip: 'ECCC climate and weather stations',
    icon: CloudSunIcon,
    text: 'Meteorological',
  },
] as const;

function DomainSwitcher({ domain, onChange }: { domain: Domain; onChange: (domain: Domain) => void }) {
  return (
    <ToggleGroup
      aria-label="Application domain"
      className="domain-switcher"
      value={[domain]}
      // Un-pressing the pressed item leaves the domain as it is.
      onValueChange={(values: unknown[]) => {
        const next = values[0];
        if (next === 'hydrometric' || next === 'meteorological') onChange(next);
      }}
    >
      {DOMAIN_ITEMS.map((item) => {
        const pressed = item.value === domain;
        const DomainIcon = item.icon;
        return (
          <Tooltip key={item.value} content={item.tooltip}>
            <Toggle value={item.value} className="domain-switcher-item">
              <DomainIcon weight={pressed ? 'fill' : 'regular'} aria-hidden="true" />
              <span className="header-label">{item.text}</span>
            </Toggle>
          </Tooltip>
        );
      })}
    </ToggleGroup>
  );
}

export function AppHeader(props: AppHeaderProps) {
  const { domain, refreshing, theme } = props;
  const otherTheme: Theme = theme === 'dark' ? 'light' : 'dark';
  const windowControls = commandClient.isDesktop();
  return (
    <header className="app-header">
      <div className="header-context">
        <img
          className="header-logo"
          src="/veltrane-logo.png"
          alt={PRODUCT_NAME}
          width={28}
          height={28}
          draggable={false}
        />
        <DomainSwitcher domain={domain} onChange={props.onDomainChange} />
      </div>

      <div className="header-drag-region" data-shell-drag-region="" />

      <div className={cn('header-actions', windowControls && 'has-window-controls')}>
        <Tooltip content="Refresh station catalogue">
          <Button
            variant="outline"
            className="header-button"
            disabled={refreshing}
            focusableWhenDisabled
            onClick={props.onRefresh}
          >
            <Icon icon={Refresh01Icon} size={15} spinning={refreshing} />
            <span className="header-label">{refreshing ? 'Syncing…' : 'Sync'}</span>
          </Button>
        </Tooltip>
        {domain === 'hydrometric' && (
          <Button variant="outline" className="header-button" onClick={props.onOpenDataSources}>
            <Icon icon={Database01Icon} size={15} />
            <span className="header-label">
              Data sources
              {props.hydatStatus?.installed ? (
                <Badge variant="secondary">Ready</Badge>
              ) : (
                <Badge variant="outline">Setup</Badge>
              )}
            </span>
          </Button>
        )}
        <Button variant="outline" className="header-button" onClick={props.onOpenAbout}>
          About
        </Button>
        <Separator orientation="vertical" className="header-separator" />
        <Button
          variant="outline"
          className="header-button is-icon"
          aria-label={`Switch to ${otherTheme} theme`}
          onClick={() => props.onThemeChange(otherTheme)}
        >
          <Icon icon={theme === 'dark' ? Sun03Icon : Moon02Icon} />
        </Button>
        <WindowControls />
      </div>
    </header>
  );
}
