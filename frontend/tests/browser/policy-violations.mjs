// Every browser test also checks the page's content-security policy: a refused script, style or connection is
// logged by Chromium as a console error naming the policy, and fails the test that caused it.

const POLICY_ERROR = /Content Security Policy/i;

/** Collects, for every page of `context` (a browser context), the console errors the policy caused. */
export function recordPolicyViolations(context, violations = []) {
  context.on('console', (message) => {
    if (message.type() === 'error' && POLICY_ERROR.test(message.text())) {
      violations.push(`${message.location().url}: ${message.text()}`);
    }
  });
  return violations;
}

export function assertNoPolicyViolations(violations) {
  if (violations.length > 0) {
    throw new Error(`the content-security policy refused part of the page:\n${violations.join('\n')}`);
  }
}
