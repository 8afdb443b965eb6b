import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { openApp } from './harness.mjs';

let app;
before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

/** The policy's directives by name. */
function directives(policy) {
  return new Map(
    policy
      .trim()
      .split(';')
      .map((part) => part.trim().split(/\s+/))
      .filter((words) => words[0])
      .map(([name, ...sources]) => [name, sources]),
  );
}

test('the built page carries the same policy as the file the desktop host serves', async () => {
  const served = await (await fetch(`${app.url}/content-security-policy.txt`)).text();
  const page = await app.newPage('/');
  const meta = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute('content');
  assert.equal(meta, served.trim());

  const policy = directives(served);
  assert.deepEqual(policy.get('script-src'), ["'self'"]);
  assert.deepEqual(policy.get('style-src'), ["'self'"]);
  assert.deepEqual(policy.get('default-src'), ["'self'"]);
  // The host bridge, the configured sync servers, and in this test build the tests' own local servers.
  const connect = policy.get('connect-src');
  assert.equal(connect[0], "'self'");
  for (const origin of ['zemo-ipc://localhost', 'https://sync.zemo.example', 'http://127.0.0.1:*']) {
    assert.ok(connect.includes(origin), `${origin} in ${connect}`);
  }
  assert.ok(!served.includes('unsafe-'), served);
});

// eval stays refused because script-src names no 'unsafe-eval' (checked above): Chromium lets code that a test
// evaluates through its debugging protocol run eval regardless.
test('an inline script and a connection elsewhere are refused; the page keeps running', async () => {
  const page = await app.newPage('/');
  await page
    .getByLabel(/password/i)
    .first()
    .waitFor();
  const outcome = await page.evaluate(async () => {
    const refused = [];
    document.addEventListener('securitypolicyviolation', (event) => refused.push(event.effectiveDirective));
    const script = document.createElement('script');
    script.textContent = 'window.__inlineScriptRan = true;';
    document.body.append(script);
    const fetched = await fetch('http://localhost:9/x').then(
      () => 'fetched',
      () => 'refused',
    );
    // The refusals are reported as events of their own, which a busy browser may deliver late.
    for (let waited = 0; waited < 10_000 && new Set(refused).size < 2; waited += 50) {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return { inlineRan: window.__inlineScriptRan === true, fetched, refused };
  });
  assert.equal(outcome.inlineRan, false);
  assert.equal(outcome.fetched, 'refused');
  assert.deepEqual([...new Set(outcome.refused)].sort(), ['connect-src', 'script-src-elem']);
  // These refusals were the point of this test; any other fails the run when the browser closes.
  const provoked = app.policyViolations.splice(0);
  assert.ok(provoked.length >= 2, provoked.join('\n'));
  assert.ok(
    await page
      .getByLabel(/password/i)
      .first()
      .isVisible(),
  );
  assert.deepEqual(app.errors, []);
});
