// The choices the settings view offers, as data: the view draws them, the tests read them.
import {
  TIMEOUT_10_MN,
  TIMEOUT_1_MN,
  TIMEOUT_30_MN,
  TIMEOUT_NEVER,
  type Platform,
} from '../../config/appConfig';
import {
  glyphMoon,
  glyphMoonFilled,
  glyphSortAscending,
  glyphSortDescending,
  glyphSun,
  type RadioOption,
  type SelectOption,
} from '../../kit/index';
import type { ThemeClass } from '../../stores/preferences';

export const AUTO_LOCK_OPTIONS: RadioOption[] = [
  { value: TIMEOUT_1_MN, text: 'duration.1_minute', id: 'system.appForcedLogoutPeriod.1' },
  { value: TIMEOUT_10_MN, text: 'duration.10_minute', id: 'system.appForcedLogoutPeriod.10' },
  { value: TIMEOUT_30_MN, text: 'duration.30_minute', id: 'system.appForcedLogoutPeriod.30' },
  { value: TIMEOUT_NEVER, text: 'duration.never', id: 'system.appForcedLogoutPeriod.never' },
];

const THEMES: { value: ThemeClass; icon: string; ariaLabel: string }[] = [
  { value: 'qv-light', icon: glyphSun, ariaLabel: 'ui.colorModeLight' },
  { value: 'qv-dark', icon: glyphMoon, ariaLabel: 'ui.colorModeDark' },
  { value: 'qv-darker', icon: glyphMoonFilled, ariaLabel: 'ui.colorModeDarker' },
];

/** The darker theme is drawn for large screens only: desktop and web. */
export function themeOptions(platform: Platform): RadioOption[] {
  const offered = platform === 'desktop' || platform === 'web' ? THEMES : THEMES.slice(0, 2);
  return offered.map((theme) => ({ ...theme, id: `system.themeSwitcher.${theme.value}` }));
}

const ACCENTS: [string, string][] = [
  ['qv-accent-purple', 'colors.purple'],
  ['qv-accent-blue', 'colors.blue'],
  ['qv-accent-green', 'colors.green'],
  ['qv-accent-orange', 'colors.orange'],
  ['qv-accent-indigo', 'colors.indigo'],
];

export const ACCENT_SELECT_OPTIONS: SelectOption[] = ACCENTS.map(([value, text]) => ({ value, text }));
export const ACCENT_RADIO_OPTIONS: RadioOption[] = ACCENTS.map(([value, text]) => ({
  value,
  text,
  id: `system.accentColor.${value}`,
}));

export const SORT_OPTIONS: RadioOption[] = [
  {
    value: 'name',
    text: 'systemConf.sortAlphaAscending',
    icon: glyphSortAscending,
    iconBefore: true,
    id: 'system.sortMethodSwitcher.name',
  },
  {
    value: '-name',
    text: 'systemConf.sortAlphaDescending',
    icon: glyphSortDescending,
    iconBefore: true,
    id: 'system.sortMethodSwitcher.-name',
  },
];

/** A stored size may be the text of a number ("20"); anything unusable falls back to the default. */
export function fontSizeOf(stored: unknown, fallback: number): number {
  const size = Number(stored);
  return Number.isFinite(size) && size > 0 ? size : fallback;
}
