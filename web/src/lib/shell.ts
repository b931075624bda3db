// The shell's page-side object, which the shell defines before any page script runs.

export interface ShellObject {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

// One file type of the shell's open and save dialogs.
export interface DialogFilter {
  name: string;
  extensions: string[];
}

declare global {
  interface Window {
    __VELTRANE_SHELL__?: ShellObject;
  }
}

// Looked up on every call, never cached: the page's desktop test is the object's presence.
export function desktopShell(): ShellObject | null {
  return typeof window === 'undefined' ? null : (window.__VELTRANE_SHELL__ ?? null);
}

export function isDesktop(): boolean {
  return desktopShell() !== null;
}
