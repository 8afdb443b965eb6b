// Steps the browser tests share on platform "web": a vault created, unlocked and filled through the page, every
// text typed with the keyboard as a user types it (fill() sends no key events and would hide faults of the fields).
import { createHmac } from 'node:crypto';
import { openApp } from './harness.mjs';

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

/** Replaces what the field holds by typing. */
export async function typeInto(page, locator, text) {
  await locator.click();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  await page.keyboard.type(text);
}

export const listShown = (page) =>
  page.locator('[data-testid="empty-list"], [data-testid="token-grid"]').first().waitFor();

/** First run: the password twice, no hint, the empty list. */
export async function createVault(page, password = PASSWORD) {
  await typeInto(page, page.locator('#passwordInput'), password);
  await typeInto(page, page.locator('#passwordConfirmInput'), password);
  await page.locator('#passwordContinue').click();
  await page.locator('#passwordContinue').click();
  await listShown(page);
}

export async function unlock(page, password = PASSWORD) {
  await typeInto(page, page.locator('#passwordInput'), password);
  await page.keyboard.press('Enter');
  await listShown(page);
}

/** Through the add flow by typing the key; returns once the add is reported and the list shows the new card. */
export async function addToken(page, name, key) {
  await page.locator('#bottomBar\\.add').click();
  await typeInto(page, page.locator('#key\\.key'), key);
  await page.keyboard.press('Enter');
  await typeInto(page, page.locator('#key\\.name'), name);
  await page.locator('#key\\.save').click();
  // An earlier add's toast may still be shown: any one of them will do, the card proves this add.
  await page.getByText('Code successfully added.').first().waitFor();
  await page.getByTestId('token-grid').waitFor();
  await cardNamed(page, name).first().waitFor();
}

/** The app on a fresh profile, a new vault, and these [name, key] tokens added through the page. */
export async function openVaultWith(tokens) {
  const app = await openApp();
  try {
    const page = await app.newPage('/');
    await createVault(page);
    for (const [name, key] of tokens) {
      await addToken(page, name, key);
    }
    return { app, page };
  } catch (error) {
    await app.close();
    throw error;
  }
}

export const cardNamed = (page, name) =>
  page
    .locator('[data-token-id]')
    .filter({ has: page.getByTestId('token-name').getByText(name, { exact: true }) });

export const codeText = async (card) => (await card.getByTestId('token-code').innerText()).replace(/\s/g, '');

/**
 * Tokens "Card 0001", "Card 0002", … (the list's order by name), each with a key of its own; `deleted` puts them
 * all in the trash. For vaults made by the application's code (bench/support.mjs `makeVaultsFor`).
 */
export function numberedTokens(count, deleted = false) {
  const digits = 'ABCDEFGHIJ';
  return Array.from({ length: count }, (_, index) => {
    const number = String(index + 1).padStart(4, '0');
    return {
      name: `Card ${number}`,
      key: `JBSWY3DPEHPK${[...number].map((digit) => digits[digit]).join('')}`,
      deleted,
    };
  });
}

/**
 * Resolves once nothing moves inside the element: no animation left in it, and its content laid out alike in two
 * frames in a row. An animation that never ends makes it time out.
 */
export async function untilStill(locator, timeoutMs = 15_000) {
  let timer;
  const timedOut = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error('still moving after ' + timeoutMs + ' ms')), timeoutMs);
  });
  const still = locator.evaluate(
    (element) =>
      new Promise((resolve) => {
        const layout = () =>
          JSON.stringify(
            [element, ...element.querySelectorAll('*')].map((node) => {
              const rect = node.getBoundingClientRect();
              return [rect.x, rect.y, rect.width, rect.height];
            }),
          );
        let last = layout();
        const check = () => {
          const now = layout();
          if (element.getAnimations({ subtree: true }).length === 0 && now === last) {
            resolve();
          } else {
            last = now;
            requestAnimationFrame(check);
          }
        };
        requestAnimationFrame(check);
      }),
  );
  try {
    await Promise.race([still, timedOut]);
  } finally {
    clearTimeout(timer);
  }
}
