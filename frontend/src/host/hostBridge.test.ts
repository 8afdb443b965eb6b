import { afterEach, describe, expect, it, vi } from 'vitest';
import { HOST_UNAVAILABLE, HostChannel, hostBridge, invoke, type UpdateProgressEvent } from './hostBridge';

type Invoke = (command: string, args?: unknown, options?: unknown) => Promise<unknown>;

function installBridge(invokeImpl: Invoke, extra: Record<string, unknown> = {}) {
  const fake = { invoke: vi.fn(invokeImpl), ...extra };
  (globalThis as { hostBridge?: unknown }).hostBridge = fake;
  return fake;
}

afterEach(() => {
  delete (globalThis as { hostBridge?: unknown }).hostBridge;
});

describe('invoke', () => {
  it('rejects with a text outside the host', async () => {
    await expect(invoke('application.getName')).rejects.toBe(HOST_UNAVAILABLE);
  });

  it.each([
    ['a host text', 'forbidden path: /x/.y', 'forbidden path: /x/.y'],
    ['an Error', new Error('boom'), 'boom'],
    ['a JSON value', { code: 3 }, '{"code":3}'],
  ])('rejects with the one message string for %s', async (_name, reason, message) => {
    installBridge(() => Promise.reject(reason));
    await expect(invoke('files.exists', { path: '/a' })).rejects.toBe(message);
  });

  it('hands command, arguments and options to the injected bridge and resolves its result', async () => {
    const fake = installBridge(async () => 'ZEMO');
    await expect(hostBridge.application.getName()).resolves.toBe('ZEMO');
    expect(fake.invoke).toHaveBeenCalledWith('application.getName', {}, undefined);
  });
});

describe('typed commands', () => {
  it('sends each command with the arguments the host reads', async () => {
    const fake = installBridge(async () => null);
    await hostBridge.paths.resolveDirectory(14);
    await hostBridge.paths.join('/d', '_zemo_storage_', 'secrets.txt');
    await hostBridge.files.createDirectory('/d/f', { recursive: true });
    await hostBridge.files.exists('/d/f/a.txt');
    await hostBridge.files.remove('/d/f/a.txt');
    await hostBridge.files.remove('/d/f', { recursive: true });
    await hostBridge.dialogs.saveFile({ defaultPath: 'x.zemo.txt', title: 't', filters: [] });
    await hostBridge.resources.close(7);
    expect(fake.invoke.mock.calls.map((call) => call.slice(0, 2))).toEqual([
      ['paths.resolveDirectory', { directory: 14 }],
      ['paths.join', { paths: ['/d', '_zemo_storage_', 'secrets.txt'] }],
      ['files.createDirectory', { path: '/d/f', options: { recursive: true } }],
      ['files.exists', { path: '/d/f/a.txt' }],
      ['files.remove', { path: '/d/f/a.txt' }],
      ['files.remove', { path: '/d/f', options: { recursive: true } }],
      ['dialogs.saveFile', { options: { defaultPath: 'x.zemo.txt', title: 't', filters: [] } }],
      ['resources.close', { rid: 7 }],
    ]);
  });

  it('writes a text as UTF-8 bytes with the path percent-encoded in a header', async () => {
    const fake = installBridge(async () => null);
    await hostBridge.files.writeTextFile('/home/ü ser/a.txt', '{"k":"é"}', { append: false });
    await hostBridge.files.writeTextFile('/tmp/export.txt', 'x');
    const [withOptions, withoutOptions] = fake.invoke.mock.calls;
    expect(withOptions[0]).toBe('files.writeTextFile');
    expect(new TextDecoder().decode(withOptions[1] as Uint8Array)).toBe('{"k":"é"}');
    expect(withOptions[2]).toEqual({
      headers: { path: '%2Fhome%2F%C3%BC%20ser%2Fa.txt', options: '{"append":false}' },
    });
    expect(withoutOptions[2]).toEqual({ headers: { path: '%2Ftmp%2Fexport.txt' } });
  });

  it('answers a file read with its raw bytes', async () => {
    installBridge(async () => new Uint8Array([0x7b, 0x7d, 0xff]).buffer);
    await expect(hostBridge.files.readTextFile('/a')).resolves.toEqual(new Uint8Array([0x7b, 0x7d, 0xff]));
  });

  it('passes a channel as its text form', async () => {
    const fake = installBridge(async () => null, { transformCallback: () => 42 });
    const channel = new HostChannel<UpdateProgressEvent>();
    await hostBridge.updater.downloadAndInstall(5, channel);
    const [command, args] = fake.invoke.mock.calls[0];
    expect(command).toBe('updater.downloadAndInstall');
    expect(JSON.parse(JSON.stringify(args))).toEqual({ onEvent: '__CHANNEL__:42', rid: 5 });
  });
});

describe('HostChannel', () => {
  function channelWithBridge() {
    let handler: (data: unknown) => void = () => {};
    const unregister = vi.fn();
    installBridge(async () => null, {
      transformCallback: (h: (data: unknown) => void) => {
        handler = h;
        return 9;
      },
      unregisterCallback: unregister,
    });
    const received: unknown[] = [];
    const channel = new HostChannel((message) => received.push(message));
    return { send: (data: unknown) => handler(data), received, unregister, channel };
  }

  it('hands messages on in index order', () => {
    const { send, received } = channelWithBridge();
    send({ message: 'b', index: 1 });
    send({ message: 'a', index: 0 });
    send({ message: 'c', index: 2 });
    expect(received).toEqual(['a', 'b', 'c']);
  });

  it('ends once every message before the end marker was handed on', () => {
    const { send, received, unregister } = channelWithBridge();
    send({ message: 'a', index: 0 });
    send({ message: 'b', index: 1 });
    send({ end: true, index: 3 });
    expect(unregister).not.toHaveBeenCalled();
    send({ message: 'c', index: 2 });
    expect(unregister).toHaveBeenCalledWith(9);
    send({ message: 'late', index: 3 });
    expect(received).toEqual(['a', 'b', 'c']);
  });
});
