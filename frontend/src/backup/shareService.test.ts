import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../config/appConfig';
import { createShareService } from './shareService';

const FILE = {
  textContent: '{"state":{}}',
  fileName: '2026-01-05-09-03-07-keys-export.v4.zemo.txt',
  title: 'T',
};

function harness(platform: Platform) {
  const calls: unknown[][] = [];
  const answers = { dialog: '/home/me/backup.txt' as string | null | Error, write: null as null | Error };
  const service = createShareService({
    platform: () => platform,
    host: {
      dialogs: {
        saveFile: async (options) => {
          calls.push(['saveFile', options]);
          if (answers.dialog instanceof Error) {
            throw answers.dialog;
          }
          return answers.dialog;
        },
      },
      files: {
        writeTextFile: async (path: string, text: string) => {
          calls.push(['write', path, text]);
          if (answers.write) {
            throw answers.write;
          }
          return null;
        },
      } as never,
    },
    download: (text, name) => void calls.push(['download', text, name]),
    shareSheet: {
      canShare: async () => ({ value: true }),
      share: async (options) => {
        calls.push(['share', options]);
        return { activityType: 'saved' };
      },
    },
    cacheFiles: {
      writeFile: async (options) => {
        calls.push(['cache', options.path, options.data]);
        return { uri: `file:///cache/${options.path}` };
      },
      deleteFile: async (options) => void calls.push(['uncache', options.path]),
    },
  });
  return { service, calls, answers };
}

let errors: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('shareTextFile', () => {
  it('on desktop asks the save dialog, then writes the text to the chosen path', async () => {
    const { service, calls } = harness('desktop');
    expect(await service.shareTextFile(FILE)).toBe(true);
    expect(calls).toEqual([
      [
        'saveFile',
        {
          defaultPath: FILE.fileName,
          title: 'T',
          filters: [{ name: 'ZEMO export files', extensions: ['txt'] }],
        },
      ],
      ['write', '/home/me/backup.txt', FILE.textContent],
    ]);
  });

  it('on desktop answers false for a cancelled dialog and writes nothing', async () => {
    const { service, calls, answers } = harness('desktop');
    answers.dialog = null;
    expect(await service.shareTextFile(FILE)).toBe(false);
    expect(calls.map((call) => call[0])).toEqual(['saveFile']);
  });

  it.each([
    ['dialog', 'the dialog failed'],
    ['write', 'forbidden path: /etc/x'],
  ] as const)('on desktop answers nothing when the %s fails, and logs it', async (step, message) => {
    const { service, answers } = harness('desktop');
    answers[step] = new Error(message);
    expect(await service.shareTextFile(FILE)).toBeUndefined();
    expect(errors).toHaveBeenCalledWith('ZEMO: sharing error', message);
  });

  it('on the web hands the text to a download under the file name', async () => {
    const { service, calls } = harness('web');
    expect(await service.shareTextFile(FILE)).toBe(true);
    expect(calls).toEqual([['download', FILE.textContent, FILE.fileName]]);
  });

  it('on a phone shares a cached copy and removes it afterwards', async () => {
    const { service, calls } = harness('android');
    expect(await service.shareTextFile(FILE)).toEqual({ activityType: 'saved' });
    expect(calls).toEqual([
      ['cache', FILE.fileName, FILE.textContent],
      ['share', { title: 'T', dialogTitle: 'T', files: [`file:///cache/${FILE.fileName}`] }],
      ['uncache', FILE.fileName],
    ]);
  });

  it('elsewhere delivers nothing', async () => {
    const { service, calls } = harness('unknown');
    expect(await service.shareTextFile(FILE)).toBeUndefined();
    expect(calls).toEqual([]);
    expect(errors).toHaveBeenCalledWith('ZEMO: sharing not implemented on this platform');
  });
});

describe('canShareFiles', () => {
  it.each<[Platform, boolean]>([
    ['desktop', true],
    ['web', true],
    ['ios', true],
    ['unknown', false],
  ])('on %s is %s', async (platform, answer) => {
    expect(await harness(platform).service.canShareFiles()).toBe(answer);
  });
});
