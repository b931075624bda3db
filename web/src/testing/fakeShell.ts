// A page-side shell object for tests in jsdom: commands answered by handlers, calls recorded,
// events emitted by the test.
import type { ShellObject } from '../lib/shell.ts';

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  calls: { command: string; args: Record<string, unknown> }[];
  callsOf(command: string): Record<string, unknown>[];
  emit(event: string, payload: unknown): void;
  uninstall(): void;
}

// A handler's return value is the reply; a thrown value is the rejection, as the back end sends it.
export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const calls: FakeShell['calls'] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const shell: ShellObject = {
    async invoke(command, args = {}) {
      calls.push({ command, args });
      const handler = handlers[command];
      if (!handler) throw `Command ${command} not found`;
      return handler(args);
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  window.__VELTRANE_SHELL__ = shell;
  return {
    calls,
    callsOf: (command) => calls.filter((call) => call.command === command).map((call) => call.args),
    emit: (event, payload) => listeners.get(event)?.forEach((handler) => handler(payload)),
    uninstall: () => {
      delete window.__VELTRANE_SHELL__;
    },
  };
}
