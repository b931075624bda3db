// The watershed boundary of the map: choosing or dropping a file, reading it through the back
// end, the error of the last failed load and the warnings of the last load. The earlier boundary
// stays when a load fails.
import { useCallback, useEffect, useRef, useState } from 'react';
import { commandClient, type DragDropEvent } from '../../lib/commandClient.ts';
import type { WatershedBoundary } from '../../lib/types.ts';
import { useShellEvent } from '../../lib/useShellEvent.ts';
import { pickBoundaryFile } from '../../lib/boundaryFiles.ts';
import { readBoundaryFiles } from '../../lib/webOnly/boundary.ts';
import { boundaryErrorText, boundaryWarnings } from './boundary.ts';

export interface WatershedScope {
  desktop: boolean;
  boundary: WatershedBoundary | null;
  loading: boolean;
  error: string | null;
  // What the last load said beside the boundary it loaded.
  warnings: string[];
  dropActive: boolean;
  setDropActive: (active: boolean) => void;
  choose: () => void;
  loadFiles: (files: File[]) => void;
  clear: () => void;
  dismissError: () => void;
  dismissWarnings: () => void;
}

// The loaded boundary, the load under way, the last load's error and its warnings; a domain switch
// clears them.
function useBoundaryLoads(onLoaded: () => void, domainKey: string) {
  const [boundary, setBoundary] = useState<WatershedBoundary | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [warnings, setWarnings] = useState<string[]>([]);
  // Raised on unmount and on a domain switch: a reply to an older load then changes nothing.
  const generation = useRef(0);

  const run = useCallback(
    async (read: () => Promise<WatershedBoundary | null>) => {
      const mine = generation.current;
      setError(null);
      setLoading(true);
      try {
        const answer = await read();
        if (mine !== generation.current || answer === null) return;
        onLoaded();
        setBoundary(answer);
        setWarnings(boundaryWarnings(answer));
      } catch (failure) {
        if (mine !== generation.current) return;
        setError(boundaryErrorText(failure));
        setWarnings([]);
      } finally {
        if (mine === generation.current) setLoading(false);
      }
    },
    [onLoaded],
  );

  useEffect(() => {
    const current = generation;
    return () => {
      current.current += 1;
      setBoundary(null);
      setError(null);
      setWarnings([]);
      setLoading(false);
    };
  }, [domainKey]);
  return { boundary, setBoundary, loading, error, setError, warnings, setWarnings, run };
}

export function useWatershedScope(
  onLoaded: () => void,
  openFileInput: () => void,
  domainKey: string,
): WatershedScope {
  const { boundary, setBoundary, loading, error, setError, warnings, setWarnings, run } = useBoundaryLoads(
    onLoaded,
    domainKey,
  );
  const [dropActive, setDropActive] = useState(false);
  const desktop = commandClient.isDesktop();

  const loadPath = useCallback(
    (path: string) => run(() => commandClient.loadWatershedBoundary(path)),
    [run],
  );

  const choose = useCallback(() => {
    if (!desktop) {
      setError(null);
      openFileInput();
      return;
    }
    void run(async () => {
      const path = await commandClient.pickBoundaryFile();
      return path === null ? null : commandClient.loadWatershedBoundary(path);
    });
  }, [desktop, openFileInput, run, setError]);

  // Outside the shell the page reads the dropped or chosen files itself.
  const loadFiles = useCallback(
    (files: File[]) => {
      if (files.length > 0) void run(() => readBoundaryFiles(files));
    },
    [run],
  );

  const onDragDrop = (event: DragDropEvent) => {
    if (event.type === 'enter' || event.type === 'over') setDropActive(true);
    else if (event.type === 'leave') setDropActive(false);
    else {
      setDropActive(false);
      const path = pickBoundaryFile(event.paths ?? []);
      if (path !== null) void loadPath(path);
    }
  };
  useShellEvent(commandClient.subscribeDragDrop, onDragDrop, desktop);

  const clear = useCallback(() => {
    setBoundary(null);
    setError(null);
    setWarnings([]);
  }, [setBoundary, setError, setWarnings]);

  return {
    desktop,
    boundary,
    loading,
    error,
    warnings,
    dropActive,
    setDropActive,
    choose,
    loadFiles,
    clear,
    dismissError: () => setError(null),
    dismissWarnings: () => setWarnings([]),
  };
}
