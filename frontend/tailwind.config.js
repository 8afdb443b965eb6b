// Utility classes: "qv-" prefix, every rule scoped by the application root so it outranks single-class rules.
const v = (name) => `var(--qv-${name})`;

const grays = Object.fromEntries(
  ['100', '200', '300', '400', '500', '700', '900'].map((n) => [n, v(`gray-${n}`)]),
);

const statusNames = ['none', 'ok', 'info', 'warning', 'danger', 'alert'];
const toggleNames = ['checked-selected', 'checked-unselected', 'unchecked-selected', 'unchecked-unselected'];

// Shared by background, text and border colours.
const common = {
  transparent: 'transparent',
  current: 'currentColor',
  inherit: 'inherit',
  gray: grays,
  white: v('white'),
  black: v('black'),
  accent: v('accent-color'),
  'accent-light': v('accent-light-color'),
  'accent-secondary': v('accent-secondary-color'),
  'always-dark': v('color-always-dark'),
  'always-soft-dark': v('color-always-soft-dark'),
  'always-light': v('color-always-light'),
  'always-red': v('color-always-red'),
  'always-green': v('color-always-green'),
  'always-white': v('color-always-white'),
  matrix: v('matrix'),
  green: { DEFAULT: v('green'), 500: 'rgb(34 197 94)' },
  red: { DEFAULT: v('red'), 500: 'rgb(239 68 68)', 700: 'rgb(185 28 28)' },
  orange: { DEFAULT: v('orange'), 400: 'rgb(251 146 60)' },
  purple: { DEFAULT: v('purple'), 200: 'rgb(233 213 255)' },
  yellow: { 600: 'rgb(202 138 4)' },
  blue: v('blue'),
  indigo: v('indigo'),
};

const perProperty = (kind) => ({
  ...common,
  ...Object.fromEntries(statusNames.map((s) => [s, v(`${kind}-${s}`)])),
  ...Object.fromEntries(toggleNames.map((t) => [`toggle-${t}`, v(`${kind}-toggle-${t}`)])),
});

/** @type {import('tailwindcss').Config} */
export default {
  prefix: 'qv-',
  important: '#quorix_app',
  // Language texts carry a few classes of their own.
  content: ['./index.html', './kit.html', './src/**/*.{svelte,ts}', './public/locales/*/main.json'],
  // Class names that components build by concatenation ("qv-h-" + size and the like).
  safelist: [
    { pattern: /^qv-h-(2|4|6|8|10|12|16)$/ },
    { pattern: /^qv-min-h-(8|10|12|16)$/ },
    { pattern: /^qv-w-(sm|md|lg|xl|2xl|auto|full|64)$/ },
    { pattern: /^qv-min-w-(0|8|12|16|24|32|48|64|full)$/ },
  ],
  theme: {
    screens: {
      sm: '640px',
      md: '768px',
      lg: '1024px',
      'w-250px': '250px',
      'low-width': { max: '330px' },
      'max-w-380': { max: '380px' },
    },
    colors: common,
    backgroundColor: {
      ...perProperty('bg'),
      drawer: v('color-bg-drawer'),
      'selected-line': v('bg-selected-line'),
      token: v('token-border-color'),
    },
    textColor: {
      ...perProperty('text'),
      // The select's chevron: a fixed gray between the theme's 500 and 700.
      gray: { ...grays, 600: 'rgb(75 85 99)' },
      'toggle-thumb-checked': v('text-toggle-thumb-checked'),
      'toggle-thumb-unchecked': v('text-toggle-thumb-unchecked'),
      'selected-line': v('text-selected-line'),
    },
    borderColor: {
      ...perProperty('border'),
      DEFAULT: v('gray-300'),
      drawer: v('color-border-drawer'),
      token: v('token-border-color'),
    },
    fontFamily: {
      sans: [
        'system-ui',
        '-apple-system',
        'BlinkMacSystemFont',
        '"Segoe UI"',
        'Roboto',
        '"Helvetica Neue"',
        'Arial',
        '"Noto Sans"',
        'sans-serif',
        '"Apple Color Emoji"',
        '"Segoe UI Emoji"',
        '"Segoe UI Symbol"',
        '"Noto Color Emoji"',
      ],
      mono: [
        'ui-monospace',
        'SFMono-Regular',
        'Menlo',
        'Monaco',
        'Consolas',
        '"Liberation Mono"',
        'monospace',
      ],
    },
    fontSize: {
      xs: ['.75rem', { lineHeight: '1rem' }],
      sm: ['.875rem', { lineHeight: '1.25rem' }],
      base: ['1rem', { lineHeight: '1.5rem' }],
      lg: ['1.125rem', { lineHeight: '1.75rem' }],
      xl: ['1.25rem', { lineHeight: '1.75rem' }],
      '2xl': ['1.5rem', { lineHeight: '2rem' }],
    },
    zIndex: {
      '-10': '-10',
      0: '0',
      10: '10',
      20: '20',
      40: '40',
      80: '80',
      1180: '1180',
      1190: '1190',
    },
    borderRadius: {
      none: '0',
      sm: '.125rem',
      DEFAULT: '.25rem',
      md: '.375rem',
      lg: '.5rem',
      full: '9999px',
    },
    boxShadow: {
      DEFAULT: '0 1px 3px 0 rgb(0 0 0 / 0.1), 0 1px 2px -1px rgb(0 0 0 / 0.1)',
      md: '0 4px 6px -1px rgb(0 0 0 / 0.1), 0 2px 4px -2px rgb(0 0 0 / 0.1)',
      lg: '0 10px 15px -3px rgb(0 0 0 / 0.1), 0 4px 6px -4px rgb(0 0 0 / 0.1)',
      none: '0 0 #0000',
    },
    extend: {
      spacing: { 84: '21rem' },
      maxWidth: ({ theme }) => ({
        ...theme('spacing'),
        xl: '34rem',
        'screen-sm': '640px',
        'screen-md': '768px',
        'screen-lg': '1024px',
      }),
      width: {
        sm: '24rem',
        md: '28rem',
        lg: '32rem',
        xl: '36rem',
        '2xl': '42rem',
        '4xl': '56rem',
        'screen-sm': '640px',
        'screen-md': '768px',
        'screen-lg': '1024px',
      },
      minWidth: ({ theme }) => theme('spacing'),
    },
  },
  corePlugins: {
    // The container is a hand-written component class.
    container: false,
  },
  // The defaults of the transform, filter, ring and shadow variables go only on the elements whose classes use
  // them, not on every element and pseudo-element of the page: resolving fifty variables for each made the style
  // of a screenful of cards several times slower.
  experimental: { optimizeUniversalDefaults: true },
};
