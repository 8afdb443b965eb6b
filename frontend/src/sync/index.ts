export * from './syncConfig';
export * from './syncState';
export * from './timeSkew';
export * from './syncConfigStore';
export * from './accessKey';
export * from './syncApiClient';
export * from './syncManager';
