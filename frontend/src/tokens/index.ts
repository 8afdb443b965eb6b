// Entry of the token store, merge, state serialisation and brand icons.
export {
  TokensStore,
  createTokensStore,
  type ChangeFailure,
  type ChangeOutcome,
  type ImportOutcome,
  type ImportPreview,
  type TokensForSync,
  type TokensStoreOptions,
  type TokensStoreValue,
} from './tokensStore';
export type { VaultLoadOutcome, VaultSaveOutcome } from './vaultPersistence';
export type { TokenRecord, TokenSecret } from '../model/tokenRecord';
export { mergeTokenConfigs, type MergeResult } from './merge';
export { importTokens } from './importTokens';
export { DOWNLOAD_REFUSED, isDownloadRefusal } from './tokenSync';
export { serializeState, type SerializedState } from './serializeState';
export { newVaultDocument, type VaultDocument, type VaultSecret } from './vaultDocument';
export {
  validateIncomingRecord,
  validateIncomingRecords,
  type RefusalReason,
  type RefusedRecord,
} from './recordValidation';
export { collatorFor, type SortMethod } from './displayTokens';
export { createOrientationStore, orientationStore, type OrientationStore } from './orientationStore';
export type {
  SyncDownAnswer,
  SyncUpResponse,
  TokensStorage,
  TokensSyncClient,
  TokensSyncConfigStore,
  TokensSyncConfiguration,
} from './storeServices';
export {
  BRAND_CATALOGUE_URL,
  BRAND_ICONS_FOLDER,
  brandIconPath,
  fetchBrandCatalogue,
  indexBrandCatalogue,
  type BrandIconEntry,
  type BrandIndex,
} from './brands/catalogue';
export { findBrand, matchBrandIcon } from './brands/matchBrandIcon';
