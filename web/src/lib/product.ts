export const PRODUCT_NAME = 'Veltrane';
export const PRODUCT_VERSION = '1.0.12';
export const APPLICATION_IDENTIFIER = 'ca.veltrane.app';
