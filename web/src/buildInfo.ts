// The build number and version, fixed when the page is built (the same
// number names the service worker's cache and fills /version.json).
declare const __SORV_BUILD__: number;
declare const __SORV_VERSION__: string;

export const BUILD_NUMBER: number = __SORV_BUILD__;
export const APP_VERSION: string = __SORV_VERSION__;
