import type { Readable, Writable } from 'svelte/store';
import type { TokenRecord } from '../../tokens/tokenRecord';
import type { ToastMessage } from '../../stores/index';

/** What the token views use of the token store (context key `tokens`). */
export interface TokenViewStore extends Readable<{ version: number; count?: number; deletedCount?: number }> {
  getTokens(sortMethod?: string, deleted?: boolean): TokenRecord[];
  refresh(sortMethod?: string): void;
  addTokenConfig(record: TokenRecord): Promise<boolean>;
  updateTokenConfig(id: unknown, changes: Partial<TokenRecord>): Promise<boolean>;
  deleteTokenConfig(id: unknown): Promise<boolean>;
  undeleteTokenConfig(id: unknown): Promise<boolean>;
}

export interface ToastSink {
  add(toast: ToastMessage): void;
  clear?(): void;
}

export interface Spinners {
  startSpinner(name: string, immediate?: boolean): void;
  stopSpinner(name: string): void;
}

export type EditedKeyStore = Writable<TokenRecord | undefined>;
