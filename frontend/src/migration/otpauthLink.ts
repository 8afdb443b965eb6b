import type { MigrationAccount } from './migrationAccount';

/**
 * The account link of one migration account: label "issuer:name" (or the name alone) as one URI component, then
 * issuer, algorithm, digits, period (time-based), counter (counter-based) and the secret, form-encoded.
 */
export function buildOtpauthUri(account: MigrationAccount): string {
  const name = account.name ?? '';
  const label = account.issuer ? `${account.issuer}:${name}` : name;
  const query = new URLSearchParams();
  if (account.issuer) {
    query.append('issuer', account.issuer);
  }
  if (account.algorithm) {
    query.append('algorithm', account.algorithm);
  }
  if (account.digits) {
    query.append('digits', String(account.digits));
  }
  if (account.type === 'totp' && account.period) {
    query.append('period', String(account.period));
  }
  if (account.type === 'hotp' && account.counter) {
    query.append('counter', String(account.counter));
  }
  query.append('secret', account.secret ?? '');
  return `otpauth://${account.type}/${encodeURIComponent(label)}?${query.toString()}`;
}
