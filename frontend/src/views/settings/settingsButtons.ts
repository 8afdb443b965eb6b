/** The look of the view's prominent action buttons. */
export const SETTINGS_BUTTON = {
  size: '12',
  textSize: 'qv-text-base',
  iconBefore: true,
  iconSize: 'l',
  classes: 'qv-px-4 qv-py-2 sm:qv-px-8 sm:qv-py-4',
} as const;
