// For the page's test configuration, which takes its limits from here too.
export declare function patient(ms: number): number;
export declare const factor: number;
