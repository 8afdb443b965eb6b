/** The look of the view's prominent action buttons. */
export const SETTINGS_BUTTON = {
  size: '12',
  textSize: 'qv-text-base',
  iconBefore: true,
  iconSize: 'l',
  classes: 'qv-px-4 qv-py-2 sm:qv-px-8 sm:qv-py-4',
} as const;

/** The backup file's two actions, as the import and export entries call them. */
export interface BackupEntries {
  exportBackup(): Promise<void>;
  importBackup(): Promise<void>;
  /** Whether this platform can deliver a file at all. */
  canShareFiles(): Promise<boolean>;
}
