// Choosing a file to read: the web view's own file chooser on desktop and web.
import { toBase64 } from '../crypto/bytes';

export interface PickFilesOptions {
  /** MIME types offered; the chooser filters on them. */
  types: string[];
  /** Read the content (base64 in `data`). */
  readData: boolean;
  multiple: boolean;
  /** Files larger than this are handed over without their content. */
  maxDataBytes?: number;
}

export interface PickedFile {
  name: string;
  mimeType: string;
  size: number;
  /** The content in base64, when asked for and within `maxDataBytes`. */
  data?: string;
}

export interface FilePickerService {
  /** Rejects with "pickFiles canceled." when the user closes the chooser without a file. */
  pickFiles(options: PickFilesOptions): Promise<{ files: PickedFile[] }>;
}

export const PICK_CANCELED = 'pickFiles canceled.';

// Plain-text files are named ".txt" on every platform; some report no MIME type for them.
const EXTENSIONS: Record<string, string> = { 'text/plain': '.txt' };

async function handOver(file: File, options: PickFilesOptions): Promise<PickedFile> {
  const picked: PickedFile = { name: file.name, mimeType: file.type, size: file.size };
  if (options.readData && (options.maxDataBytes === undefined || file.size <= options.maxDataBytes)) {
    picked.data = toBase64(new Uint8Array(await file.arrayBuffer()));
  }
  return picked;
}

/**
 * The chooser of a hidden file input. It must be opened from the user's click (the web view ignores
 * a chooser opened later), so `pickFiles` clicks the input before its first await.
 */
export function createBrowserFilePicker(page: Document = document): FilePickerService {
  return {
    pickFiles(options) {
      // A chooser whose closing the web view never reported leaves its input behind.
      page.querySelectorAll('input[data-testid="file-picker"]').forEach((stale) => stale.remove());
      const input = page.createElement('input');
      input.type = 'file';
      input.accept = options.types.flatMap((type) => [type, EXTENSIONS[type] ?? []].flat()).join(',');
      input.multiple = options.multiple;
      input.hidden = true;
      input.dataset.testid = 'file-picker';
      page.body.append(input);
      const chosen = new Promise<File[]>((resolve, reject) => {
        input.addEventListener('change', () => {
          const files = [...(input.files ?? [])];
          if (files.length === 0) {
            reject(new Error(PICK_CANCELED));
          } else {
            resolve(files);
          }
        });
        input.addEventListener('cancel', () => reject(new Error(PICK_CANCELED)));
      });
      input.click();
      return chosen
        .then(async (files) => ({
          files: await Promise.all(files.map((file) => handOver(file, options))),
        }))
        .finally(() => input.remove());
    },
  };
}
