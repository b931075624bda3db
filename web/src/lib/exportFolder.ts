import { readStorage, StorageKeys, writeStorage } from './storage.ts';

// Absolute on either system: "/..." or a drive letter, a colon and a slash of either kind.
export function isAbsolutePath(path: string): boolean {
  return path.startsWith('/') || /^[A-Za-z]:[\\/]/.test(path);
}

// Places a file name in a folder with the folder's own separator: "\" only for a folder that
// has backslashes and no slash.
export function placeInFolder(folder: string | null, name: string): string {
  if (isAbsolutePath(name) || !folder) return name;
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.replace(/[\\/]+$/, '') + separator + name;
}

// Everything before the last separator; none when there is no separator or the folder is
// empty or ".".
export function folderOf(path: string): string | null {
  const end = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  if (end < 0) return null;
  const folder = path.slice(0, end);
  return folder === '' || folder === '.' ? null : folder;
}

export function rememberedExportFolder(): string | null {
  return readStorage(StorageKeys.lastExportDir);
}

// Takes the save dialog's answer, given the folder remembered when it opened: remembers the
// answer's folder and yields the path, or nothing when the user cancelled.
export function acceptSaveAnswer(answer: unknown, folder: string | null): string | null {
  if (typeof answer !== 'string' || answer === '') return null;
  const path = placeInFolder(folder, answer);
  const chosenFolder = folderOf(path);
  if (chosenFolder !== null) writeStorage(StorageKeys.lastExportDir, chosenFolder);
  return path;
}
