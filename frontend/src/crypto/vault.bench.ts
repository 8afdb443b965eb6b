import { bench, describe } from 'vitest';
import {
  derivePasswordKey,
  encryptSecretPart,
  keyDerivationCache,
  newEncryptionConfig,
  randomBytes,
  randomIv,
} from './index';

const password = new TextEncoder().encode('a long enough password');
const tokens = Array.from({ length: 100 }, (_, index) => ({
  name: `Account ${index}`,
  key: 'JBSWY3DPEHPK3PXP',
}));

describe('vault cryptography', () => {
  bench('one PBKDF2 derivation (600,002 iterations)', async () => {
    await derivePasswordKey(password, randomBytes(16));
    keyDerivationCache.clear();
  });

  bench('one encrypted write of a 100-token vault', async () => {
    const config = await newEncryptionConfig(password);
    await Promise.all(tokens.map((token) => encryptSecretPart(token, config, randomIv())));
    keyDerivationCache.clear();
  });
});
