// Copies the two text fonts from the @fontsource packages to the file names the style sheet declares.
import { copyFileSync, mkdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';

const require = createRequire(import.meta.url);

const packageFile = (pkg, file) => join(dirname(require.resolve(`${pkg}/package.json`)), 'files', file);

const atkinson = '@fontsource/atkinson-hyperlegible-next';
const lexend = '@fontsource/lexend';
const atkinsonMono = '@fontsource/atkinson-hyperlegible-mono';

/** Target name under fonts/ and its source; the last three are shipped but referenced by no rule. */
export const FONT_FILES = [
  [
    'AtkinsonHyperlegibleNext-Regular.woff2',
    packageFile(atkinson, 'atkinson-hyperlegible-next-latin-400-normal.woff2'),
  ],
  ['Lexend-Regular.woff2', packageFile(lexend, 'lexend-latin-400-normal.woff2')],
  [
    'Atkinson-Hyperlegible-Regular-102.woff',
    packageFile(atkinson, 'atkinson-hyperlegible-next-latin-400-normal.woff'),
  ],
  [
    'Atkinson-Hyperlegible-Regular-102a.woff2',
    packageFile(atkinson, 'atkinson-hyperlegible-next-latin-400-normal.woff2'),
  ],
  [
    'AtkinsonHyperlegibleMono-Regular.woff2',
    packageFile(atkinsonMono, 'atkinson-hyperlegible-mono-latin-400-normal.woff2'),
  ],
];

export function generate(outDir) {
  const fontsDir = join(outDir, 'fonts');
  mkdirSync(fontsDir, { recursive: true });
  for (const [target, source] of FONT_FILES) {
    copyFileSync(source, join(fontsDir, target));
  }
}
