// The interface kit: form controls, panels, switches, dialogs, toasts and the glyphs.
export { default as Button } from './Button.svelte';
export { default as Fieldset } from './Fieldset.svelte';
export { default as Legend } from './Legend.svelte';
export { default as TextField } from './TextField.svelte';
export { default as SelectField } from './SelectField.svelte';
export { default as PasswordField } from './PasswordField.svelte';
export { default as Panel } from './Panel.svelte';
export { default as SectionTitle } from './SectionTitle.svelte';
export { default as FormSection } from './FormSection.svelte';
export { default as TextArea } from './TextArea.svelte';
export { default as RadioGroup } from './RadioGroup.svelte';
export { default as YesNoSwitch } from './YesNoSwitch.svelte';
export { default as RangeSlider } from './RangeSlider.svelte';
export { default as InfoRow } from './InfoRow.svelte';
export { default as LabeledButton } from './LabeledButton.svelte';
export { default as ProgressBar } from './ProgressBar.svelte';
export { default as PulseDot } from './PulseDot.svelte';
export { default as Confirmer } from './Confirmer.svelte';
export { default as NotificationCard } from './NotificationCard.svelte';
export { default as ModalDialog } from './ModalDialog.svelte';
export { default as ToastList } from './ToastList.svelte';
export { default as Icon } from './Icon.svelte';
export * from './glyphs';
export { generatePassword, secureRandomBelow } from './generatePassword';
export { iconSize } from './iconSize';
export {
  CONFIRM,
  PASSWORD,
  PasswordAttempts,
  type ConfirmerConfiguration,
  type PasswordAttemptCount,
  type NotificationRecord,
  type NotificationButton,
} from './confirmer';
export type { SelectOption, RadioOption } from './selectOption';
export { defaultRadioColors, yesNoColors, type ColorCustomizer } from './radioColors';
export { newId, trapTab } from './ui';
