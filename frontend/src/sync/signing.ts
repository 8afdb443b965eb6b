import { hmacSha256Hex } from '../crypto/hmac';
import { INVALID_KEY, type AccessKeyParts } from './accessKey';

export type FormFields = readonly (readonly [string, string])[];

/**
 * What a POST signs: the form fields as one compact JSON object in the order they are appended. JSON.stringify
 * escapes exactly what JSON requires and writes "/" and non-ASCII text as they are, which the server mirrors.
 */
export function formPayload(fields: FormFields): string {
  const members: Record<string, string> = {};
  for (const [name, value] of fields) {
    members[name] = value;
  }
  return JSON.stringify(members);
}

export interface SignatureInput {
  key: AccessKeyParts;
  /** Fresh nonce: 32 lower-case hex digits. */
  stk: string;
  /** The client's time in ms, as sent. */
  sts: number;
  /** The form payload of a POST, or the whole URL of a GET. */
  payload: string;
}

/** The four authentication headers, in the order they are sent. */
export async function signatureHeaders({
  key,
  stk,
  sts,
  payload,
}: SignatureInput): Promise<[string, string][]> {
  const signature = await hmacSha256Hex(`${stk}/${sts}/${key.sid}/${payload}`, key.secret);
  if (signature === null) {
    throw new Error(INVALID_KEY);
  }
  return [
    ['x-qvl-auth-stk', stk],
    ['x-qvl-auth-sts', String(sts)],
    ['x-qvl-auth-sid', key.sid],
    ['x-qvl-auth-sig', signature],
  ];
}
