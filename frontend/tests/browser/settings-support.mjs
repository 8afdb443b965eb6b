// Steps the settings browser tests share: every text typed with the keyboard, as a user does.
export const PASSWORD = 'correct horse battery';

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

export async function addToken(page, name, key) {
  await page.locator('#bottomBar\\.add').click();
  await typeInto(page, page.locator('#key\\.key'), key);
  await page.keyboard.press('Enter');
  await typeInto(page, page.locator('#key\\.name'), name);
  await page.locator('#key\\.save').click();
  await page.getByTestId('token-grid').waitFor();
}

export async function openSettings(page) {
  await page.locator('#bottomBar\\.more').click();
  await page.getByTestId('settings-view').waitFor();
}

/** Opens one collapsed section by its expand button ("Open <title>..."). */
export async function expand(page, title) {
  await page.getByRole('button', { name: `Open ${title}...` }).click();
}

export const names = (page) => page.getByTestId('token-name').allInnerTexts();
