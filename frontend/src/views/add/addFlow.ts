import { getContext, setContext } from 'svelte';
import { writable, type Writable } from 'svelte/store';
import { METHOD_UNKNOWN, type AppConstants } from '../../config/appConfig';
import { base32Decode } from '../../tokens/base32';
import type { TokenRecord } from '../../model/tokenRecord';
import { isValidSecret } from '../../tokens/validators';
import { uuidV4 } from '../../utils/uuid';

/** Method, key and name, shared by the steps while the "/add/*" routes are shown. */
export interface AddFlowState {
  method: Writable<number>;
  key: Writable<string>;
  name: Writable<string>;
}

const ADD_FLOW = Symbol('addFlow');

export function createAddFlowState(): AddFlowState {
  return { method: writable(METHOD_UNKNOWN), key: writable(''), name: writable('') };
}

export function provideAddFlow(state: AddFlowState): AddFlowState {
  return setContext(ADD_FLOW, state);
}

export function useAddFlow(): AddFlowState {
  return getContext<AddFlowState>(ADD_FLOW);
}

/** The context entry a test puts in place of the flow container. */
export function addFlowContext(state: AddFlowState): [symbol, AddFlowState] {
  return [ADD_FLOW, state];
}

export interface StepperStep {
  path: string;
  title: string;
  current: boolean;
}

/** The stepper's three steps for the current path; the second is current on both ways to give the key. */
export function stepperSteps(path: string): StepperStep[] {
  return [
    { path: '/add/method', title: 'add.method', current: path === '/add/method' },
    {
      path: '/add',
      title: path === '/add/qrcode' ? 'add.qrCodeStep' : 'add.keyStep',
      current: path === '/add/qrcode' || path === '/add/key',
    },
    { path: '/add/validate', title: 'add.validate', current: path === '/add/validate' },
  ];
}

/** Why a typed key cannot be saved: a character outside the key alphabet, or too few letters to give a code. */
export type KeyProblem = 'characters' | 'tooShort';

/**
 * A key the flow may save passes the key check and decodes to at least one byte. Spaces, hyphens or a single
 * letter alone pass the check but give no code, and a token without a code must never be saved.
 */
export function keyProblem(key: string): KeyProblem | null {
  if (!isValidSecret(key)) {
    return 'characters';
  }
  const secret = base32Decode(key);
  const usable = secret.length > 0;
  secret.fill(0);
  return usable ? null : 'tooShort';
}

export const isUsableKey = (key: string): boolean => keyProblem(key) === null;

/** The field error for a key, in the words of the language tables' keys. */
export const KEY_PROBLEM_TEXT: Record<KeyProblem, string> = {
  characters: 'add.keyInputSpec',
  tooShort: 'add.keyTooShort',
};

/** The record a save hands to the store: the default token with a new id; name and key exactly as typed. */
export function newTokenRecord(
  appConfig: Pick<AppConstants, 'DEFAULT_TOKEN'>,
  name: string,
  key: string,
): TokenRecord {
  const record = appConfig.DEFAULT_TOKEN;
  return {
    ...record,
    id: uuidV4(),
    __decrypted: { ...record.__decrypted!, group: 'default', name, key },
  };
}
