// First run, unlock, failures with the hint, type-to-search, the countdown's warning phase and the route announcer,
// on platform "web" (no host bridge in the page).
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './harness.mjs';

const PASSWORD = 'correct horse battery';
const HINT = 'my <b>pets</b>';

let app;
let page;
before(async () => {
  app = await openApp();
  page = await app.newPage('/');
});
after(async () => {
  await app?.close();
});

const dataPath = () => page.getAttribute('[data-path]', 'data-path');
const storedKeys = () =>
  page.evaluate(() =>
    Object.keys(localStorage)
      .filter((key) => key.startsWith('_zemo_storage_'))
      .sort(),
  );

async function waitForList() {
  await page.waitForSelector('[data-path="/"] #search\\.searchTerm', { timeout: 20000 });
}

test('first run by the keyboard: typing, Tab, typing fills the two fields', async () => {
  const other = await openApp();
  try {
    const first = await other.newPage('/');
    await first.locator('#passwordInput:focus').waitFor();
    // The password holds spaces: a space that reached one of the field's buttons would press it.
    await first.keyboard.type(PASSWORD);
    await first.keyboard.press('Tab');
    await first.keyboard.type(PASSWORD);
    assert.equal(await first.inputValue('#passwordInput'), PASSWORD);
    assert.equal(await first.inputValue('#passwordConfirmInput'), PASSWORD);
    await first.keyboard.press('Enter');
    await first.locator('#passwordHintInput:focus').waitFor();
    await first.keyboard.press('Enter');
    await first.locator('[data-path="/"] #search\\.searchTerm').waitFor({ timeout: 20000 });
    assert.deepEqual(other.errors, []);
  } finally {
    await other.close();
  }
});

test('first run: the password twice and a hint open the empty list', async () => {
  await page.waitForSelector('#passwordInput');
  await page.fill('#passwordInput', 'too short');
  await page.waitForSelector('#notAcceptablePassword');
  assert.equal(await page.locator('#passwordConfirmInput').count(), 0);
  await page.fill('#passwordInput', PASSWORD);
  await page.fill('#passwordConfirmInput', `${PASSWORD}x`);
  await page.waitForSelector('#notSamePassword');
  assert.equal(await page.locator('#passwordContinue').count(), 0);
  await page.fill('#passwordConfirmInput', PASSWORD);
  await page.press('#passwordConfirmInput', 'Enter');
  await page.fill('#passwordHintInput', HINT);
  await page.press('#passwordHintInput', 'Enter');
  await waitForList();
  assert.deepEqual(await storedKeys(), [
    '_zemo_storage_encrypt',
    '_zemo_storage_secrets',
    '_zemo_storage_sync_config',
    '_zemo_storage_user_config',
  ]);
  const stored = await page.evaluate(() => ({
    user: JSON.parse(localStorage.getItem('_zemo_storage_user_config')),
    witness: localStorage.getItem('_zemo_storage_encrypt'),
    sync: JSON.parse(localStorage.getItem('_zemo_storage_sync_config')),
  }));
  assert.deepEqual(stored.user, { passwordHint: HINT });
  assert.ok(!stored.witness.includes('ZemoWitnessOk'), 'the witness is stored encrypted');
  assert.match(stored.sync.clientId, /^[0-9a-z]{26}$/);
  assert.equal(await page.textContent('#routeAnnouncer'), 'ZEMO navigated to Home');
  assert.deepEqual(app.errors, []);
});

test('type-to-search and Ctrl+K reach the search field', async () => {
  await page.click('h1');
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('g');
  assert.equal(await page.inputValue('#search\\.searchTerm'), 'g');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'search.searchTerm');
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Shift+H');
  assert.equal(await page.inputValue('#search\\.searchTerm'), 'g');
  await page.keyboard.press('Control+k');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'search.searchTerm');
});

test('the focused empty search field is one box; its clear button shows only with text to clear', async () => {
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press('Control+k');
  const input = page.locator('#search\\.searchTerm');
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Delete');
  const clearButton = page.getByRole('button', { name: 'Clear text', includeHidden: true });
  const shown = () => clearButton.evaluate((button) => getComputedStyle(button).visibility === 'visible');
  assert.equal(await shown(), false);
  // Nothing of the box lies outside the focused input: no empty slot beside it.
  const [inputBox, fieldBox] = await input.evaluate((element) =>
    [element, element.parentElement].map((node) => {
      const { x, width } = node.getBoundingClientRect();
      return { x: Math.round(x), width: Math.round(width) };
    }),
  );
  assert.ok(
    Math.abs(inputBox.x - fieldBox.x) <= 1 && Math.abs(inputBox.width - fieldBox.width) <= 2,
    'an empty slot beside the input',
  );
  await page.keyboard.type('zz');
  assert.equal(await shown(), true);
  const buttonBox = await clearButton.boundingBox();
  const inputRect = await input.boundingBox();
  assert.ok(
    buttonBox.x >= inputRect.x && buttonBox.x + buttonBox.width <= inputRect.x + inputRect.width + 0.5,
  );
  await clearButton.click();
  assert.equal(await input.inputValue(), '');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'search.searchTerm');
  assert.equal(await shown(), false);
});

test('the countdown: its warning colour only after 24 s, its fill at the elapsed part, no layout at rest', async () => {
  // A page of its own, on a controlled clock, over the vault set up above.
  const clocked = await app.context.newPage();
  await clocked.clock.install({ time: new Date('2031-01-01T00:00:10.000Z') });
  await clocked.goto(app.url);
  await clocked.waitForSelector('#passwordInput');
  await clocked.fill('#passwordInput', PASSWORD);
  await clocked.press('#passwordInput', 'Enter');
  await clocked.waitForSelector('[data-testid="countdownBar"]', { state: 'attached', timeout: 20000 });
  // Time stops at the start of a later period, so no real time slips in between the steps below.
  const now = await clocked.evaluate(() => Date.now());
  const periodStart = (Math.floor(now / 30000) + 2) * 30000;
  await clocked.clock.pauseAt(periodStart);
  await clocked.clock.runFor(24000);
  const fillClass = () => clocked.getAttribute('[data-testid="countdownBar"] .qv-h-full', 'class');
  assert.match(await fillClass(), /qv-bg-ok/);
  assert.doesNotMatch(await clocked.getAttribute('#statusIndicator', 'class'), /qv-bg-warning/);
  await clocked.clock.runFor(150);
  assert.match(await fillClass(), /qv-bg-warning/);
  assert.match(await clocked.getAttribute('#statusIndicator', 'class'), /qv-bg-warning/);
  // Without a token there is no code to count down: the box keeps the sync glyph.
  assert.equal(await clocked.locator('#statusIndicator .qv-shadow-lg').count(), 0);
  assert.equal(await clocked.locator('#statusIndicator svg').count(), 1);
  assert.equal(await clocked.textContent('#progressBarLabel'), '6');
  // The fill has reached the elapsed part (24.15 of 30 s) once its 400 ms glide is over. The glide runs on the
  // page's own timeline, not on the paused clock, so it is polled from here.
  const gliding = () =>
    clocked.evaluate(
      () => document.querySelector('[data-testid="countdownBar"] .qv-h-full').getAnimations().length > 0,
    );
  for (const end = Date.now() + 10_000; (await gliding()) && Date.now() < end;) {
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  const drawnPart = await clocked.evaluate(() => {
    const fill = document.querySelector('[data-testid="countdownBar"] .qv-h-full').getBoundingClientRect();
    const track = document
      .querySelector('[data-testid="countdownBar"] .qv-overflow-hidden')
      .getBoundingClientRect();
    return (Math.min(fill.right, track.right) - Math.max(fill.left, track.left)) / track.width;
  });
  assert.ok(Math.abs(drawnPart - 24.15 / 30) < 0.01, `fill drawn over ${drawnPart} of the track`);
  // The clock belongs to the whole context: let time flow again for the pages that follow.
  await clocked.clock.resume();
  // While the bar counts down, the page at rest is not laid out again frame after frame.
  const cdp = await app.context.newCDPSession(clocked);
  await cdp.send('Performance.enable');
  const layouts = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((metric) => metric.name === 'LayoutCount').value;
  };
  await clocked.waitForTimeout(300);
  const before = await layouts();
  await clocked.waitForTimeout(2000);
  const during = (await layouts()) - before;
  assert.ok(during < 20, `${during} layouts in 2 s at rest`);
  await clocked.close();
});

test('after a reload a wrong password fails, the hint shows from the third failure, the right one unlocks', async () => {
  await page.addInitScript(() => {
    // Counted on the page's own crypto and as requests to the derivation workers.
    const subtle = crypto.subtle;
    const deriveBits = subtle.deriveBits.bind(subtle);
    window.__pbkdf2Runs = 0;
    subtle.deriveBits = (algorithm, ...rest) => {
      if (algorithm?.name === 'PBKDF2') {
        window.__pbkdf2Runs += 1;
      }
      return deriveBits(algorithm, ...rest);
    };
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function postMessage(message, ...rest) {
      if (message?.op === 'pbkdf2') {
        window.__pbkdf2Runs += 1;
      }
      return post.call(this, message, ...rest);
    };
  });
  await page.reload();
  await page.waitForSelector('#passwordInput');
  assert.match(await page.textContent('h2'), /Welcome back!/);
  for (let failure = 1; failure <= 3; failure += 1) {
    await page.fill('#passwordInput', 'not the password');
    await page.press('#passwordInput', 'Enter');
    await page.waitForSelector('#invalidPassword', { timeout: 20000 });
    const hintShown = await page.locator('#passwordHintShown').count();
    assert.equal(hintShown, failure >= 3 ? 1 : 0, `hint after failure ${failure}`);
    if (failure < 3) {
      // A key press hides the message until the next failure.
      await page.press('#passwordInput', 'End');
      assert.equal(await page.locator('#invalidPassword').count(), 0);
    }
  }
  // The hint is user text: its markup shows as characters.
  assert.equal(await page.textContent('#passwordHintShown em'), HINT);
  assert.equal(await page.locator('#passwordHintShown b').count(), 0);
  await page.fill('#passwordInput', PASSWORD);
  const runsBefore = await page.evaluate(() => window.__pbkdf2Runs);
  const started = Date.now();
  await page.click('#passwordContinue');
  await waitForList();
  const elapsed = Date.now() - started;
  const runs = (await page.evaluate(() => window.__pbkdf2Runs)) - runsBefore;
  console.log(`unlock on web: ${elapsed} ms, ${runs} PBKDF2 runs`);
  // One derivation per encrypted file read: witness, vault (empty yet) and sync configuration.
  assert.equal(runs, 3);
  assert.equal(await dataPath(), '/');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('_zemo_storage_user_config'))), {
    passwordHint: HINT,
  });
  assert.deepEqual(app.errors, []);
});
