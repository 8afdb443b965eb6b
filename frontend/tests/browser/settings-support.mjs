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

/** Resolves once the stored preferences hold every given value: the settings' shared write delay has run. */
export async function untilStored(page, expected) {
  await page.waitForFunction(
    (wanted) => {
      const key = Object.keys(localStorage).find((name) => name.endsWith('preferences'));
      const stored = key ? JSON.parse(localStorage.getItem(key)) : {};
      return Object.entries(wanted).every(([field, value]) => stored[field] === value);
    },
    expected,
    { polling: 100 },
  );
}
