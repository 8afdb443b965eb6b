// Shared steps of the token list and add-flow browser tests: an unlocked vault on platform "web" with a held clock.
import { createHmac } from 'node:crypto';

export const PASSWORD = 'correct horse battery';

/** RFC 6238 code (HMAC-SHA1, 30 s, 6 digits) of a base32 key, computed here without the application's code. */
export function referenceCode(base32, atMs) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = '';
  for (const char of base32.replace(/[\s'-]/g, '').toUpperCase()) {
    bits += alphabet.indexOf(char).toString(2).padStart(5, '0');
  }
  const key = Buffer.from(bits.match(/.{8}/g).map((byte) => parseInt(byte, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(atMs / 30000)));
  const mac = createHmac('sha1', key).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}

/** First run: choose the password (twice), skip the hint, land on the empty list. */
export async function createVault(page) {
  await page.locator('#passwordInput').fill(PASSWORD);
  await page.locator('#passwordConfirmInput').fill(PASSWORD);
  await page.locator('#passwordContinue').click();
  await page.locator('#passwordContinue').click();
  await page.locator('[data-testid="empty-list"], [data-testid="token-grid"]').first().waitFor();
}

/** Through the add flow by typing the key; returns once the list shows again. */
export async function addToken(page, name, key) {
  await page.locator('#bottomBar\\.add').click();
  await page.locator('#key\\.key').fill(key);
  await page.locator('#key\\.continue').click();
  await page.locator('#key\\.name').fill(name);
  await page.locator('#key\\.save').click();
  await page.locator('[data-testid="token-grid"]').waitFor();
}

export const cardNamed = (page, name) =>
  page
    .locator('[data-token-id]')
    .filter({ has: page.getByTestId('token-name').getByText(name, { exact: true }) });

export const codeText = async (card) => (await card.getByTestId('token-code').innerText()).replace(/\s/g, '');
