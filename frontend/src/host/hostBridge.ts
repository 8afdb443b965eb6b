// Entry of the page-side host bridge.
export { invoke, registerCallback, unregisterCallback, HOST_UNAVAILABLE } from './hostInvoke';
export type { InvokeArgs, InvokeOptions } from './hostInvoke';
export { HostChannel } from './hostChannel';
export { hostBridge, DirectoryKind } from './hostCommands';
export type {
  HostBridge,
  CommandLineMatch,
  CommandLineMatches,
  WriteFileOptions,
  SaveDialogFilter,
  SaveDialogOptions,
  UpdateMetadata,
  UpdateProgressEvent,
} from './hostCommands';
