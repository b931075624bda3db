// What the page says when the headless program cannot serve it: opened without a valid login
// (the bridge script it was served with did not load), or the program stopped while it was open.
import { useEffect, useState } from 'react';

type Connection = 'connected' | 'signedOut' | 'stopped';

const BRIDGE_SCRIPT = 'script[src="/__shell/bridge.js"]';
const STOPPED_EVENT = 'veltrane:shell-stopped';

function currentConnection(): Connection {
  if (document.documentElement.hasAttribute('data-shell-stopped')) return 'stopped';
  const servedByShell = document.querySelector(BRIDGE_SCRIPT) !== null;
  if (servedByShell && !('__VELTRANE_SHELL__' in window)) return 'signedOut';
  return 'connected';
}

export function ConnectionNotice() {
  const [connection, setConnection] = useState<Connection>(currentConnection);
  useEffect(() => {
    const onStopped = () => setConnection('stopped');
    window.addEventListener(STOPPED_EVENT, onStopped);
    return () => window.removeEventListener(STOPPED_EVENT, onStopped);
  }, []);
  if (connection === 'connected') return null;

  const login = `${window.location.origin}/__shell/login?token=…`;
  const signedOut = connection === 'signedOut';
  return (
    <div className="fixed inset-0 z-[100] flex items-center justify-center bg-black/50 p-6">
      <div
        role="alertdialog"
        aria-labelledby="connection-notice-title"
        className="max-w-[560px] rounded-md border border-border bg-card p-6 text-sm text-foreground shadow-lg"
      >
        <h2 id="connection-notice-title" className="mb-3 text-base font-semibold">
          {signedOut ? 'This page is not signed in to Veltrane' : 'Veltrane has stopped'}
        </h2>
        {signedOut ? (
          <>
            <p className="mb-2">
              Veltrane only answers the page opened through the address it printed when it started:
            </p>
            <p className="mb-2 font-mono text-xs break-all">{login}</p>
            <p>
              Open that address in this browser. A tab left from an earlier run needs the new address
              printed by the running program.
            </p>
          </>
        ) : (
          <p>
            The program that served this page is no longer running. Start it again and open the
            address it prints; then this page can be reloaded.
          </p>
        )}
      </div>
    </div>
  );
}
