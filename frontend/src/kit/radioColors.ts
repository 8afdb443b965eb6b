/** Colour classes of one option: (accumulated classes, position, option value, selected value). */
export type ColorCustomizer = (
  classes: string,
  position: number,
  value: unknown,
  selected: unknown,
) => string;

export const defaultRadioColors: ColorCustomizer = (classes, _position, value, selected) =>
  `${classes} ${
    value === selected
      ? 'qv-border-toggle-checked-selected qv-bg-toggle-checked-selected'
      : 'qv-border-toggle-unchecked-unselected qv-bg-toggle-unchecked-unselected'
  }`;

/** "No" chosen is grey, "Yes" chosen takes the accent's toggle colours. */
export const yesNoColors: ColorCustomizer = (classes, _position, value, selected) => {
  if (value !== selected) {
    return `${classes} qv-border-toggle-unchecked-unselected qv-bg-toggle-unchecked-unselected`;
  }
  return value === true
    ? `${classes} qv-border-toggle-checked-selected qv-bg-toggle-checked-selected`
    : `${classes} qv-bg-gray-500 qv-border-gray-500`;
};
