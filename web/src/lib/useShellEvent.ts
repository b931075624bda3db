// Listens to one shell event while `active` holds; the listener is always the latest one given.
// The shell's subscription answers late, so a stop that comes first ends it when it arrives.
import { useEffect, useEffectEvent } from 'react';

export type Subscribe<T> = (listener: (payload: T) => void) => Promise<() => void>;

export function useShellEvent<T>(subscribe: Subscribe<T>, listener: (payload: T) => void, active = true) {
  const onEvent = useEffectEvent(listener);
  useEffect(() => {
    if (!active) return;
    let live = true;
    let stop: (() => void) | null = null;
    subscribe((payload) => {
      if (live) onEvent(payload);
    })
      .then((unsubscribe) => {
        if (live) stop = unsubscribe;
        else unsubscribe();
      })
      .catch(() => {});
    return () => {
      live = false;
      stop?.();
    };
  }, [subscribe, active]);
}
