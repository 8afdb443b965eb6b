// Steps the settings browser tests share, on top of the vault steps of list-support.mjs.
export async function openSettings(page) {
  await page.locator('#bottomBar\\.more').click();
  await page.getByTestId('settings-view').waitFor();
}

/** Opens one collapsed section by its expand button ("Open <title>..."). */
export async function expand(page, title) {
  await page.getByRole('button', { name: `Open ${title}...` }).click();
}

export const names = (page) => page.getByTestId('token-name').allInnerTexts();
