// What the page in an ordinary browser answers for the actions that need local files.
export const HYDAT_INSTALL_REFUSAL = 'HYDAT installation requires the desktop app';
export const HYDAT_IMPORT_REFUSAL = 'HYDAT import requires the desktop app';
export const BOUNDARY_UPLOAD_REFUSAL = 'Watershed boundary upload requires the Veltrane desktop app';
export const FILE_EXPORT_REFUSAL = 'File export requires the Veltrane desktop app';
export const LOCAL_HYDAT_EXPORT_REFUSAL = 'Local HYDAT export requires the Veltrane desktop app.';
