export * from './syncConfig';
export * from './syncState';
export * from './timeSkew';
export * from './disabledSync';
export * from './syncConfigStore';
