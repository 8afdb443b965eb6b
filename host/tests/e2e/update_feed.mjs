// A local release feed for the end-to-end update runs: the updater tests' HTTPS server on 127.0.0.1 with a
// throw-away certificate, a minisign key of the test's own, installed bundles and signed packages made by
// scripts/package-release.sh.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { IDENTIFIER } from './e2e_support.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));
const SERVER = join(HERE, '..', 'updater', 'https_server.py');
const PACKAGE_RELEASE = join(HERE, '..', '..', '..', 'scripts', 'package-release.sh');

/** Starts the server over `root` (served below /files/, /throttled/, ...); `close()` stops it. */
export async function startFeedServer(root) {
  mkdirSync(root, { recursive: true });
  const cert = join(root, '..', 'feed-cert.pem');
  const key = join(root, '..', 'feed-key.pem');
  execFileSync(
    'openssl',
    [
      'req',
      '-x509',
      '-newkey',
      'ec',
      '-pkeyopt',
      'ec_paramgen_curve:prime256v1',
      '-nodes',
      '-days',
      '1',
      '-subj',
      '/CN=127.0.0.1',
      '-addext',
      'subjectAltName=IP:127.0.0.1',
      '-keyout',
      key,
      '-out',
      cert,
    ],
    { stdio: 'ignore' },
  );
  // The server ends when its input closes, so it never outlives this process.
  const child = spawn('python3', [SERVER, root, cert, key], { stdio: ['pipe', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let text = '';
    child.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) {
        resolve(Number(text.trim()));
      }
    });
    child.on('exit', () => reject(new Error('the feed server did not start')));
  });
  return {
    cert,
    url: (path) => `https://127.0.0.1:${port}${path}`,
    close: () =>
      new Promise((resolve) => {
        child.on('exit', resolve);
        child.stdin.end();
      }),
  };
}

/** A minisign key pair without a password; `setting` is the updater's pubkey setting. */
export function makeSigningKey(folder) {
  mkdirSync(folder, { recursive: true });
  const secret = join(folder, 'release.key');
  const pub = join(folder, 'release.pub');
  execFileSync('minisign', ['-G', '-W', '-f', '-p', pub, '-s', secret], { stdio: 'ignore' });
  return { secret, setting: Buffer.from(readFileSync(pub)).toString('base64') };
}

/** A bundle folder as `cmake --install` makes it: the executable (without debug sections) and its description. */
export function makeBundle(folder, executable, version) {
  mkdirSync(folder, { recursive: true });
  execFileSync('strip', ['--strip-debug', '-o', join(folder, 'zemo'), executable]);
  writeFileSync(
    join(folder, 'bundle.json'),
    `${JSON.stringify({ identifier: IDENTIFIER, version, executable: 'zemo' }, null, 2)}\n`,
  );
  return folder;
}

/** Packages and signs a bundle into `out` with the project's script; the package's path and the manifest. */
export function packageBundle(bundle, { key, out, urlBase }) {
  execFileSync(
    'bash',
    [PACKAGE_RELEASE, '--bundle', bundle, '--key', key.secret, '--out', out, '--url-base', urlBase],
    {
      stdio: 'ignore',
    },
  );
  const manifest = JSON.parse(readFileSync(join(out, 'latest.json'), 'utf8'));
  const entry = Object.values(manifest.platforms)[0];
  return { package: join(out, entry.url.slice(entry.url.lastIndexOf('/') + 1)), manifest };
}
