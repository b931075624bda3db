// Set by the build (vite.config.ts) from the version in CMakeLists.txt.
declare const __VELTRANE_VERSION__: string;

export const PRODUCT_NAME = 'Veltrane';
export const PRODUCT_VERSION = __VELTRANE_VERSION__;
export const APPLICATION_IDENTIFIER = 'ca.veltrane.app';
