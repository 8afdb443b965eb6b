import js from '@eslint/js';
import ts from 'typescript-eslint';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import svelteConfig from './svelte.config.js';

export default ts.config(
  { ignores: ['node_modules/', 'generated/', '../dist/', 'dist/', 'test-results/'] },
  js.configs.recommended,
  ...ts.configs.recommended,
  ...svelte.configs.recommended,
  {
    languageOptions: {
      globals: { ...globals.browser, ...globals.node },
      parserOptions: {
        projectService: true,
        extraFileExtensions: ['.svelte'],
        tsconfigRootDir: import.meta.dirname,
      },
    },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: { parserOptions: { parser: ts.parser, svelteConfig } },
  },
  {
    files: ['**/*.ts', '**/*.svelte'],
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      eqeqeq: ['error', 'always'],
      curly: ['error', 'all'],
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    // The kit sits below the shell and the views: it takes its services from its own context keys.
    files: ['src/kit/**/*.ts', 'src/kit/**/*.svelte'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['**/shell/*', '**/views/*'], message: 'The kit imports nothing from above it.' },
          ],
        },
      ],
    },
  },
  // The lower layers never reach up: the settings know no tokens, the cryptography no texts, the storage no
  // scanner or token logic, and the token store neither toasts nor views nor the synchronisation it is used by.
  ...[
    ['config', ['crypto', 'storage', 'tokens', 'sync', 'stores', 'session', 'i18n', 'kit', 'shell', 'views']],
    ['crypto', ['storage', 'tokens', 'sync', 'stores', 'i18n', 'kit', 'shell', 'views']],
    ['storage', ['tokens', 'sync', 'stores', 'device', 'i18n', 'kit', 'shell', 'views']],
    ['tokens', ['sync', 'stores', 'i18n', 'kit', 'shell', 'views']],
  ].map(([layer, above]) => ({
    files: [`src/${layer}/**/*.ts`],
    ignores: ['**/*.test.ts', '**/*.bench.ts'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: above.map((name) => `**/${name}/*`),
              message: `${layer}/ imports nothing from above it.`,
            },
          ],
        },
      ],
    },
  })),
  { files: ['**/*.js', '**/*.mjs'], ...ts.configs.disableTypeChecked },
);
