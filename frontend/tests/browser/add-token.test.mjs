// Adding a token by its key on platform "web", with the page's clock held: the code shown and copied is the
// one an independent computation gives for that instant, also after the clock jumps.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openApp } from './harness.mjs';
import { addToken, cardNamed, codeText, createVault, referenceCode } from './list-support.mjs';

const KEY = 'JBSWY3DPEHPK3PXP';
const START = Date.UTC(2025, 0, 1, 12, 0, 5);
let app;
let page;

before(async () => {
  app = await openApp();
  await app.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: app.url });
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.clock.install({ time: START });
  await page.goto(app.url + '/');
  await createVault(page);
});

after(() => app?.close());

const pageNow = () => page.evaluate(() => Date.now());

test('a token added by key shows the code of this instant, and a click copies it', async () => {
  await addToken(page, 'Mail', KEY);
  const card = cardNamed(page, 'Mail');
  assert.equal(await codeText(card), referenceCode(KEY, await pageNow()));
  await card.click();
  await card.locator('..').getByRole('status').waitFor();
  assert.equal(
    await page.evaluate(() => navigator.clipboard.readText()),
    referenceCode(KEY, await pageNow()),
  );
});

test('the sample code on the validation step matches before saving', async () => {
  await page.locator('#bottomBar\\.add').click();
  await page.locator('#key\\.key').fill('jbsw y3dp-ehpk 3pxp');
  await page.locator('#key\\.continue').click();
  const sample = page.locator('#manual-token-sample');
  assert.equal(await codeText(sample), referenceCode(KEY, await pageNow()));
  await page.locator('#key\\.name').fill('Spaced');
  await page.locator('#key\\.save').click();
  await page.getByTestId('token-grid').waitFor();
  assert.equal(await codeText(cardNamed(page, 'Spaced')), referenceCode(KEY, await pageNow()));
});

test('a pasted key ending in a line break is taken; Enter continues, and Enter in the name field saves', async () => {
  await page.evaluate((text) => navigator.clipboard.writeText(text), `${KEY}\n`);
  await page.locator('#bottomBar\\.add').click();
  await page.locator('#key\\.key:focus').waitFor();
  await page.keyboard.press('Control+V');
  assert.doesNotMatch(await page.locator('#key\\.key').inputValue(), /\n/);
  assert.equal(await page.locator('#key\\.key').getAttribute('aria-invalid'), 'false');
  await page.keyboard.press('Enter');
  await page.locator('#key\\.name:focus').waitFor();
  await page.keyboard.type('Pasted');
  await page.keyboard.press('Enter');
  await page.getByTestId('token-grid').waitFor();
  assert.equal(await codeText(cardNamed(page, 'Pasted')), referenceCode(KEY, await pageNow()));
});

test('a one-letter key is called too short, and Enter does not go on with it', async () => {
  await page.locator('#bottomBar\\.add').click();
  await page.locator('#key\\.key:focus').waitFor();
  await page.keyboard.type('A');
  await page.keyboard.press('Enter');
  await page.getByText('The key is too short.', { exact: true }).waitFor();
  assert.equal(await page.locator('#key\\.key').inputValue(), 'A');
  assert.equal(await page.locator('#key\\.name').count(), 0);
  await page.getByRole('button', { name: 'Go back' }).click();
  await page.getByTestId('token-grid').waitFor();
});

test('after the clock jumps several periods the list and the copy follow at once', async () => {
  await page.clock.fastForward(95_000);
  const card = cardNamed(page, 'Mail');
  const expected = referenceCode(KEY, await pageNow());
  await page.waitForFunction(
    ([name, code]) =>
      [...document.querySelectorAll('[data-token-id]')].some(
        (button) =>
          button.querySelector('[data-testid="token-name"]')?.textContent === name &&
          button.querySelector('[data-testid="token-code"]')?.textContent.replace(/\s/g, '') === code,
      ),
    ['Mail', expected],
  );
  await card.click();
  assert.equal(
    await page.evaluate(() => navigator.clipboard.readText()),
    referenceCode(KEY, await pageNow()),
  );
  assert.deepEqual(app.errors, []);
});
