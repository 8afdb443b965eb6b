// The language choice at first run, auto-lock after inactivity, the lock-out, the route announcer and the
// countdown with a token, on platform "web" with the page's clock under the test's control.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './harness.mjs';
import { addToken } from './list-support.mjs';

const PASSWORD = 'correct horse battery';
const HINT = 'pets';
const TEN_MINUTES = 600_000;

let app;
let page;
before(async () => {
  app = await openApp();
  // The clock runs naturally until a test pauses it; installed before the first load so every timer is fake.
  page = await app.context.newPage();
  page.on('pageerror', (error) => app.errors.push(error));
  await page.clock.install({ time: new Date('2031-03-01T08:00:00.000Z') });
  await page.goto(app.url);
});
after(async () => {
  await app?.close();
});

const onList = () => page.locator('[data-path="/"] #search\\.searchTerm').count();
const waitForList = () => page.waitForSelector('[data-path="/"] #search\\.searchTerm', { timeout: 20000 });
const waitForPrompt = () =>
  page.waitForSelector('[data-path="/passwordprompt"] #passwordInput', { timeout: 20000 });

/** Stops time a little ahead, so that no real time slips into the periods measured. */
async function pauseClock() {
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt(now + 2000);
}

async function unlock() {
  await waitForPrompt();
  await page.fill('#passwordInput', PASSWORD);
  await page.press('#passwordInput', 'Enter');
  await waitForList();
}

test('first run: another language rebuilds the prompt in it, the page title included', async () => {
  await page.waitForSelector('#passwordInput');
  assert.equal(await page.title(), 'Sign-in to ZEMO');
  await page.fill('#passwordInput', PASSWORD);
  const select = page.locator('select[name="system.language"]');
  assert.equal(await select.locator('option:checked').textContent(), 'English');
  await select.selectOption({ label: 'Deutsch' });
  await page.waitForFunction(() => document.querySelector('h2')?.textContent?.includes('Bei ZEMO anmelden'));
  assert.equal(await page.title(), 'Bei ZEMO anmelden');
  // The prompt was drawn again: what was typed is gone.
  assert.equal(await page.inputValue('#passwordInput'), '');
  assert.equal(await select.locator('option:checked').textContent(), 'Deutsch');
  await select.selectOption({ label: 'English' });
  await page.waitForFunction(() => document.title === 'Sign-in to ZEMO');

  await page.fill('#passwordInput', PASSWORD);
  await page.fill('#passwordConfirmInput', PASSWORD);
  await page.click('#passwordContinue');
  await page.fill('#passwordHintInput', HINT);
  await page.click('#passwordContinue');
  await waitForList();
  assert.equal(await page.title(), 'ZEMO: 2FA authentication');
});

test('locks after ten minutes without activity and asks for the password again', async () => {
  await pauseClock();
  await page.mouse.move(300, 300);
  await page.clock.fastForward(TEN_MINUTES - 1000);
  assert.equal(await onList(), 1, 'still open a second before the period ends');
  await page.clock.fastForward(1000);
  assert.equal(await onList(), 0, 'locked at the period');
  await page.clock.resume();
  await waitForPrompt();
  assert.match(await page.textContent('h2'), /Welcome back!/);
  assert.equal(await page.locator('[data-testid="countdownBar"]').count(), 0, 'no header while locked');
  await unlock();
});

test('activity moves the auto-lock', async () => {
  await pauseClock();
  await page.mouse.move(310, 310);
  await page.clock.fastForward(TEN_MINUTES - 60_000);
  await page.mouse.move(320, 320);
  await page.clock.fastForward(TEN_MINUTES - 60_000);
  assert.equal(await onList(), 1, 'a mouse movement started the period again');
  await page.keyboard.press('Shift');
  await page.clock.fastForward(TEN_MINUTES - 1000);
  assert.equal(await onList(), 1, 'so did a key press');
  await page.clock.fastForward(1000);
  assert.equal(await onList(), 0);
  await page.clock.resume();
  await unlock();
});

test('a vault left open while the machine sleeps is locked when the page shows again', async () => {
  await pauseClock();
  await page.mouse.move(330, 330);
  // Hidden pages and sleeping machines run no timers: time jumps without any of them firing.
  await page.clock.setSystemTime((await page.evaluate(() => Date.now())) + TEN_MINUTES + 60_000);
  assert.equal(await onList(), 1);
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
    Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  });
  assert.equal(await onList(), 0);
  await page.clock.resume();
  await unlock();
});

test('nine wrong passwords lock the prompt for 30 s, then the count starts again', async () => {
  // Back to the prompt through the auto-lock, the quickest way there without a reload.
  await pauseClock();
  await page.clock.fastForward(TEN_MINUTES);
  await page.clock.resume();
  await waitForPrompt();
  for (let attempt = 1; attempt <= 9; attempt += 1) {
    await page.fill('#passwordInput', `wrong password ${attempt}`);
    await page.press('#passwordInput', 'End');
    await page.waitForSelector('#invalidPassword', { state: 'detached' });
    await page.press('#passwordInput', 'Enter');
    await page.waitForSelector(attempt < 9 ? '#invalidPassword' : '#lockoutMessage', { timeout: 20000 });
  }
  assert.equal(
    await page.textContent('#lockoutMessage'),
    "Too many failed attempts, you'll be able to try again in a few moments",
  );
  assert.equal(await page.locator('#passwordInput').count(), 0);
  await page.clock.fastForward(30_000);
  await waitForPrompt();
  assert.equal(await page.locator('#invalidPassword').count(), 0);
  // The count starts from 0: one failure shows the message without the hint.
  await page.fill('#passwordInput', 'wrong once more');
  await page.press('#passwordInput', 'Enter');
  await page.waitForSelector('#invalidPassword', { timeout: 20000 });
  assert.equal(await page.locator('#passwordHintShown').count(), 0);
  await unlock();
});

test('the route announcer names each route', async () => {
  const announced = () => page.textContent('#routeAnnouncer');
  const expectAnnounced = (name) =>
    page.waitForFunction(
      (text) => document.getElementById('routeAnnouncer')?.textContent === text,
      `ZEMO navigated to ${name}`,
    );
  for (const [button, name] of [
    ['#bottomBar\\.sync', 'syncsettings'],
    ['#bottomBar\\.more', 'settings'],
    ['button[title="Go back"]', 'Home'],
  ]) {
    await page.click(button);
    await expectAnnounced(name);
  }
  assert.equal(await announced(), 'ZEMO navigated to Home');
  // The region says it in one piece, as a new text each time.
  assert.equal(await page.getAttribute('#routeAnnouncer', 'aria-live'), 'assertive');
  assert.equal(await page.getAttribute('#routeAnnouncer', 'aria-atomic'), 'true');
});

test('with a token the status box counts the last seconds down in the warning phase', async () => {
  await addToken(page, 'Mail', 'JBSWY3DPEHPK3PXP');
  const now = await page.evaluate(() => Date.now());
  await page.clock.pauseAt((Math.floor(now / 30000) + 2) * 30000);
  assert.match(await page.getAttribute('[data-testid="countdownBar"]', 'class'), /qv-visible/);
  await page.clock.runFor(24000);
  assert.equal(await page.locator('#statusIndicator .qv-shadow-lg').count(), 0);
  await page.clock.runFor(150);
  assert.equal((await page.textContent('#statusIndicator .qv-shadow-lg')).trim(), '6');
  await page.clock.runFor(6000);
  assert.equal(await page.locator('#statusIndicator .qv-shadow-lg').count(), 0, 'a new period has begun');
  await page.clock.resume();
  assert.deepEqual(app.errors, []);
});
