// Every file and npm script that the package scripts, the repository's scripts and the README name must exist:
// a stale name fails here instead of in the hands of the next person who runs it.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

const frontend = join(import.meta.dirname, '..');
const repo = join(frontend, '..');
const packageScripts: Record<string, string> = JSON.parse(
  readFileSync(join(frontend, 'package.json'), 'utf8'),
).scripts;

/** Arguments of a command line that name files or folders: a relative path, or a name with a script extension. */
function pathArguments(command: string): string[] {
  return command
    .split(/\s+|&&|\|\|/)
    .filter((word) => word !== '' && !word.startsWith('-'))
    .filter((word) => /^[\w.-]+\/[\w./-]*$/.test(word) || /\.(mjs|cjs|js|ts|sh)$/.test(word));
}

const repositoryTexts = [
  'README.md',
  '.ci/run',
  ...readdirSync(join(repo, 'scripts'))
    .filter((name) => name.endsWith('.sh'))
    .map((name) => `scripts/${name}`),
];

describe('package scripts', () => {
  it.each(Object.entries(packageScripts))('"%s" names only files that exist', (_name, command) => {
    const missing = pathArguments(command).filter((path) => !existsSync(join(frontend, path)));
    expect(missing).toEqual([]);
  });

  it('finds a missing file in a command', () => {
    expect(pathArguments('node --test --test-concurrency=1 tests/browser/ && node x/run.mjs')).toEqual([
      'tests/browser/',
      'x/run.mjs',
    ]);
  });
});

describe.each(repositoryTexts)('%s', (file) => {
  const text = readFileSync(join(repo, file), 'utf8');

  it('runs only npm scripts that exist', () => {
    const named = [...text.matchAll(/npm run (?:-[\w-]+ )*([\w:-]+)/g)].map((match) => match[1]);
    expect(named.filter((name) => !(name in packageScripts))).toEqual([]);
  });

  it('runs only shell scripts that exist', () => {
    const named = [...text.matchAll(/\bbash ([\w./-]+\.sh)\b/g)].map((match) => match[1]);
    expect(named.filter((path) => !existsSync(join(repo, path)))).toEqual([]);
  });
});
