// Minimize, maximize or restore, and close, for the window without a native frame. Outside the
// desktop shell there is no window to control.
import { Cancel01Icon, Copy01Icon, MinusSignIcon, SquareIcon } from '@hugeicons/core-free-icons';
import { useEffect, useState } from 'react';
import { commandClient } from '../lib/commandClient.ts';
import { useShellEvent } from '../lib/useShellEvent.ts';
import { Button } from './ui/button.tsx';
import { Icon } from './ui/icon.tsx';

const readMaximized = (apply: (maximized: boolean) => void) =>
  void commandClient.window.isMaximized().then(apply);

export function WindowControls() {
  const desktop = commandClient.isDesktop();
  const [maximized, setMaximized] = useState(false);

  useEffect(() => {
    if (desktop) readMaximized(setMaximized);
  }, [desktop]);
  useShellEvent<void>(commandClient.window.onResized, () => readMaximized(setMaximized), desktop);

  if (!desktop) return null;
  return (
    <div className="window-controls">
      <Button
        variant="outline"
        className="header-button is-icon"
        aria-label="Minimize"
        onClick={() => void commandClient.window.minimize()}
      >
        <Icon icon={MinusSignIcon} />
      </Button>
      <Button
        variant="outline"
        className="header-button is-icon"
        aria-label={maximized ? 'Restore' : 'Maximize'}
        onClick={() => void commandClient.window.toggleMaximize()}
      >
        <Icon icon={maximized ? Copy01Icon : SquareIcon} size={14} />
      </Button>
      <Button
        variant="outline"
        className="header-button is-icon window-close"
        aria-label="Close"
        onClick={() => void commandClient.window.close()}
      >
        <Icon icon={Cancel01Icon} />
      </Button>
    </div>
  );
}
