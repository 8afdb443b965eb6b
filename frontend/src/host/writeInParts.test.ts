import { afterEach, describe, expect, it } from 'vitest';
import { hostBridge } from './hostBridge';
import { PART_LENGTH, PARTED_WRITE_FROM } from './writeInParts';

interface Sent {
  command: string;
  args: unknown;
  headers: Record<string, string>;
}

/**
 * A host that records what the page sends. Part answers are held back until the commit arrives, so a page
 * that waited for them would never commit. `refuse` names a command (or "part N") to reject with its text.
 */
function installHost(refuse: Record<string, string> = {}) {
  const sent: Sent[] = [];
  const heldParts: (() => void)[] = [];
  (globalThis as { hostBridge?: unknown }).hostBridge = {
    invoke: (command: string, args: unknown, options?: { headers?: Record<string, string> }) => {
      const headers = options?.headers ?? {};
      sent.push({ command, args, headers });
      const refusal = refuse[command === 'files.writeTextFilePart' ? `part ${headers.part}` : command];
      if (command === 'files.writeTextFilePart') {
        return new Promise((resolve, reject) => {
          heldParts.push(() => (refusal ? reject(refusal) : resolve(null)));
        });
      }
      if (command === 'files.writeTextFileCommit') {
        heldParts.splice(0).forEach((answer) => answer());
      }
      if (refusal) {
        return Promise.reject(refusal);
      }
      return Promise.resolve(command === 'files.writeTextFileBegin' ? 7 : null);
    },
  };
  return sent;
}

const commands = (sent: Sent[]) => sent.map((entry) => entry.command);

/** A text of more than two parts whose first part ends in the middle of a surrogate pair. */
function largeText(): string {
  const head = 'é'.repeat(PART_LENGTH - 1) + '🔑';
  return head + 'ключ "x" '.repeat(PARTED_WRITE_FROM / 4) + '末';
}

afterEach(() => {
  delete (globalThis as { hostBridge?: unknown }).hostBridge;
});

describe('a large text file in parts', () => {
  it('sends every part without waiting, end to end in UTF-8, then commits their count and size', async () => {
    const sent = installHost();
    const text = largeText();
    await expect(
      hostBridge.files.writeTextFile('/d/secrets.txt', text, { append: false }),
    ).resolves.toBeNull();

    expect(sent[0]).toEqual({
      command: 'files.writeTextFileBegin',
      args: {},
      headers: { path: '%2Fd%2Fsecrets.txt', options: '{"append":false}' },
    });
    const parts = sent.filter((entry) => entry.command === 'files.writeTextFilePart');
    expect(parts.length).toBeGreaterThan(2);
    let offset = 0;
    parts.forEach((part, index) => {
      expect(part.headers).toEqual({ write: '7', part: String(index), offset: String(offset) });
      offset += (part.args as Uint8Array).byteLength;
    });
    const joined = new Uint8Array(offset);
    parts.reduce((at, part) => {
      joined.set(part.args as Uint8Array, at);
      return at + (part.args as Uint8Array).byteLength;
    }, 0);
    const expected = new TextEncoder().encode(text);
    expect(joined.byteLength).toBe(expected.byteLength);
    expect(Buffer.from(joined).equals(Buffer.from(expected))).toBe(true);
    expect(sent.at(-1)).toEqual({
      command: 'files.writeTextFileCommit',
      args: { write: 7, size: expected.byteLength, parts: parts.length },
      headers: {},
    });
  });

  it.each([
    ['the begin', { 'files.writeTextFileBegin': 'forbidden path: /d/.x' }, 'forbidden path: /d/.x', false],
    [
      'a part',
      { 'part 1': 'failed to write bytes to file at path: /d/a.txt with error: No space left on device' },
      'failed to write bytes to file at path: /d/a.txt with error: No space left on device',
      true,
    ],
    [
      'the commit',
      { 'files.writeTextFileCommit': 'failed to write bytes to file at path: /d/a.txt with error: x' },
      'failed to write bytes to file at path: /d/a.txt with error: x',
      true,
    ],
  ])(
    'fails with the host text when %s fails, and never reports success',
    async (_what, refuse, text, commits) => {
      const sent = installHost(refuse);
      await expect(hostBridge.files.writeTextFile('/d/a.txt', largeText())).rejects.toBe(text);
      expect(commands(sent).includes('files.writeTextFileCommit')).toBe(commits);
      if (!commits) {
        expect(commands(sent)).toEqual(['files.writeTextFileBegin']);
      }
    },
  );

  it('keeps one request for small texts, bytes and appends', async () => {
    const sent = installHost();
    await hostBridge.files.writeTextFile('/d/a.txt', 'x'.repeat(PARTED_WRITE_FROM));
    await hostBridge.files.writeTextFile('/d/a.txt', new Uint8Array(PARTED_WRITE_FROM + 5));
    await hostBridge.files.writeTextFile('/d/a.txt', largeText(), { append: true });
    await hostBridge.files.writeTextFile('/d/a.txt', largeText(), { createNew: true });
    expect(commands(sent)).toEqual(Array(4).fill('files.writeTextFile'));
  });

  it('sends a later write or removal of the same path only once the write in parts has settled', async () => {
    const sent = installHost();
    const parted = hostBridge.files.writeTextFile('/d/a.txt', largeText());
    const small = hostBridge.files.writeTextFile('/d/a.txt', 'small');
    const removed = hostBridge.files.remove('/d/a.txt');
    const other = hostBridge.files.writeTextFile('/d/b.txt', 'other');
    expect(commands(sent)).toEqual(['files.writeTextFileBegin', 'files.writeTextFile']);
    await Promise.all([parted, small, removed, other]);
    expect(commands(sent).slice(-3)).toEqual([
      'files.writeTextFileCommit',
      'files.writeTextFile',
      'files.remove',
    ]);
    expect((sent.at(-2)?.headers ?? {}).path).toBe('%2Fd%2Fa.txt');
  });
});
