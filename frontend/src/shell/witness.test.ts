import { describe, expect, it } from 'vitest';
import { appConfig } from '../config/appConfig';
import { utf8Encode } from '../crypto/index';
import { encryptValue } from '../storage/fieldCipher';
import { vaultCandidateCrypto } from './candidateCrypto';
import { checkWitness } from './witness';

const GOOD = utf8Encode('correct horse battery');
const WRONG = utf8Encode('wrong password!!');

interface Envelope {
  encryptedB64: string;
  encryptionConfig: { encryptionIv: number[] };
}

// The witness as the storage service writes it, with the real cryptography.
const stored = (await encryptValue(
  { __decrypted: { witness: appConfig.witnessValue } },
  'encrypt',
  GOOD,
)) as {
  __encrypted: string;
};

function withEnvelope(change: (envelope: Envelope) => void) {
  const envelope = JSON.parse(stored.__encrypted) as Envelope;
  change(envelope);
  return { ...stored, __encrypted: JSON.stringify(envelope) };
}

const flipFirst = (text: string) => (text[0] === 'A' ? 'B' : 'A') + text.slice(1);

describe('checkWitness', () => {
  it('matches with the right password and not with another', async () => {
    expect(await checkWitness(vaultCandidateCrypto, stored, GOOD, appConfig.witnessValue)).toBe('match');
    expect(await checkWitness(vaultCandidateCrypto, stored, WRONG, appConfig.witnessValue)).toBe('mismatch');
  });

  // Once the data key unwraps, the password is proven: a text that still does not open is damaged.
  it.each([
    ['ciphertext', (envelope: Envelope) => (envelope.encryptedB64 = flipFirst(envelope.encryptedB64))],
    ['data IV', (envelope: Envelope) => (envelope.encryptionConfig.encryptionIv[0] ^= 1)],
  ])('calls a witness whose %s is flipped damaged, not a wrong password', async (_name, change) => {
    const damaged = withEnvelope(change);
    expect(await checkWitness(vaultCandidateCrypto, damaged, GOOD, appConfig.witnessValue)).toBe('damaged');
    expect(await checkWitness(vaultCandidateCrypto, damaged, WRONG, appConfig.witnessValue)).toBe('mismatch');
  });

  it('tells a witness in an encryption format this version cannot read from a damaged one', async () => {
    const later = withEnvelope((envelope) => Object.assign(envelope.encryptionConfig, { format: 5 }));
    expect(await checkWitness(vaultCandidateCrypto, later, GOOD, appConfig.witnessValue)).toBe(
      'unreadableFormat',
    );
  });
});
