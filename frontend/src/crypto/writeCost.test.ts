import { afterEach, expect, it, vi } from 'vitest';
import {
  derivePasswordKey,
  encryptSecretPart,
  keyDerivationCache,
  newEncryptionConfig,
  parseEnvelope,
  PBKDF2_ITERATIONS,
  ENCRYPTION_FORMAT,
  randomBytes,
  randomIv,
  utf8Encode,
} from './index';

// Saving the vault is dominated by PBKDF2; one write must cost exactly one derivation, however many tokens.
afterEach(() => {
  vi.restoreAllMocks();
  keyDerivationCache.clear();
});

it('prints the time of one PBKDF2 derivation', async () => {
  const started = performance.now();
  await derivePasswordKey(utf8Encode('a long enough password'), randomBytes(16));
  const elapsed = performance.now() - started;
  console.log(
    `PBKDF2-HMAC-SHA256, ${PBKDF2_ITERATIONS[ENCRYPTION_FORMAT]} iterations: ${elapsed.toFixed(1)} ms`,
  );
  expect(elapsed).toBeGreaterThan(0);
});

it('one encrypted write of a 100-token vault costs one derivation and gives every envelope its own IV', async () => {
  const deriveBits = vi.spyOn(crypto.subtle, 'deriveBits');
  const tokens = Array.from({ length: 100 }, (_, index) => ({
    name: `Account ${index}`,
    key: 'JBSWY3DPEHPK3PXP',
    group: 'default',
    icon: '',
    iconName: '',
  }));

  const started = performance.now();
  const config = await newEncryptionConfig(utf8Encode('a long enough password'));
  const envelopes = [
    await encryptSecretPart({ pwdChangeToken: randomBytes(12) }, config, config.encryptionIv!),
    ...(await Promise.all(tokens.map((token) => encryptSecretPart(token, config, randomIv())))),
  ];
  const elapsed = performance.now() - started;

  const derivations = deriveBits.mock.calls.filter(
    ([algorithm]) => (algorithm as Algorithm).name === 'PBKDF2',
  );
  console.log(
    `one write of 100 tokens: ${derivations.length} PBKDF2 derivation(s), ${elapsed.toFixed(1)} ms`,
  );
  expect(derivations).toHaveLength(1);
  const ivs = envelopes.map((text) => parseEnvelope(text).encryptionConfig.encryptionIv.join(','));
  expect(new Set(ivs).size).toBe(envelopes.length);
});
