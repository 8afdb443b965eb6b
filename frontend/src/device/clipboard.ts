export interface ClipboardService {
  write(options: { string: string }): Promise<void>;
}

export function createBrowserClipboard(
  clipboard: Pick<Clipboard, 'writeText'> | null = navigator.clipboard ?? null,
): ClipboardService {
  return {
    async write({ string }) {
      if (!clipboard) {
        throw new Error('Clipboard is not available');
      }
      await clipboard.writeText(string);
    },
  };
}
