// Boundary files dropped on the map, outside the desktop shell (the shell reports its own drops).
import type { DragEvent } from 'react';
import type { WatershedScope } from './useWatershedScope.ts';

export function boundaryDropHandlers(scope: WatershedScope) {
  const onDragOver = (event: DragEvent) => {
    if (scope.desktop || !event.dataTransfer.types.includes('Files')) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    scope.setDropActive(true);
  };
  const onDragLeave = (event: DragEvent) => {
    const into = event.relatedTarget;
    if (into instanceof Node && event.currentTarget.contains(into)) return;
    scope.setDropActive(false);
  };
  const onDrop = (event: DragEvent) => {
    if (scope.desktop || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    scope.setDropActive(false);
    scope.loadFiles([...event.dataTransfer.files]);
  };
  return { onDragEnter: onDragOver, onDragOver, onDragLeave, onDrop };
}
