/** One choice of a `SelectField`; `value` is compared by identity with the selected value. */
export interface SelectOption {
  value: unknown;
  text: string;
  disabled?: boolean;
}

/** One choice of a `RadioGroup`; an option without an id gets one when the group is created. */
export interface RadioOption {
  value: unknown;
  text?: string;
  icon?: string;
  iconBefore?: boolean;
  ariaLabel?: string;
  id?: string;
}
