// A stand-in for the script the host injects: an in-memory file system that records every command.

export interface RecordedCall {
  command: string;
  args: unknown;
  headers?: Record<string, string>;
}

export interface FakeHostOptions {
  dataDir?: string;
  /** The answer to `commandLine.getMatches`, or a text it rejects with. */
  matches?: unknown;
  matchesError?: string;
}

function normalise(segments: string[]): string {
  const parts: string[] = [];
  for (const part of segments.join('/').split('/')) {
    if (part === '' || part === '.') {
      continue;
    }
    if (part === '..') {
      parts.pop();
    } else {
      parts.push(part);
    }
  }
  return (segments[0]?.startsWith('/') ? '/' : '') + parts.join('/');
}

export class FakeHost {
  readonly calls: RecordedCall[] = [];
  readonly files = new Map<string, Uint8Array>();
  readonly folders = new Set<string>();
  /** Files that exist but refuse to be read. */
  readonly unreadable = new Set<string>();
  /** Folders that cannot be searched (mode 000): nothing inside can be read, and whether it exists cannot be told. */
  readonly sealedFolders = new Set<string>();
  /** Commands that fail with the given text. */
  readonly failing = new Map<string, string>();
  /** Milliseconds each successive write waits before it lands. */
  writeDelays: number[] = [];

  constructor(readonly options: FakeHostOptions = {}) {}

  install(): void {
    (globalThis as { hostBridge?: unknown }).hostBridge = {
      invoke: (command: string, args: unknown, options?: { headers?: Record<string, string> }) =>
        this.invoke(command, args, options?.headers),
    };
  }

  uninstall(): void {
    delete (globalThis as { hostBridge?: unknown }).hostBridge;
  }

  commands(): string[] {
    return this.calls.map((call) => call.command);
  }

  text(path: string): string | undefined {
    const bytes = this.files.get(path);
    return bytes && new TextDecoder().decode(bytes);
  }

  put(path: string, content: string | Uint8Array): void {
    this.files.set(path, typeof content === 'string' ? new TextEncoder().encode(content) : content);
  }

  async invoke(command: string, args: unknown, headers?: Record<string, string>): Promise<unknown> {
    this.calls.push(headers ? { command, args, headers } : { command, args });
    const failure = this.failing.get(command);
    if (failure !== undefined) {
      throw failure;
    }
    const a = args as Record<string, unknown>;
    const target = typeof a?.path === 'string' ? a.path : decodeURIComponent(headers?.path ?? '');
    if (command.startsWith('files.') && this.#sealed(target)) {
      throw `failed to check path: ${target} with error: Permission denied (os error 13)`;
    }
    switch (command) {
      case 'commandLine.getMatches':
        if (this.options.matchesError) {
          throw this.options.matchesError;
        }
        return (
          this.options.matches ?? { args: { 'data-dir': { value: null, occurrences: 0 } }, subcommand: null }
        );
      case 'paths.resolveDirectory':
        return this.options.dataDir ?? '/home/user/.local/share/com.zemo.app';
      case 'paths.join':
        return normalise(a.paths as string[]);
      case 'files.createDirectory':
        this.folders.add(a.path as string);
        return null;
      case 'files.readTextFile': {
        const path = a.path as string;
        if (this.unreadable.has(path)) {
          throw `failed to read file as text at path: ${path} with error: Permission denied (os error 13)`;
        }
        const bytes = this.files.get(path);
        if (!bytes) {
          throw `failed to open file at path: ${path} with error: No such file or directory (os error 2)`;
        }
        return bytes.slice().buffer;
      }
      case 'files.writeTextFile': {
        const path = decodeURIComponent(headers?.path ?? '');
        const delay = this.writeDelays.shift() ?? 0;
        if (delay) {
          await new Promise((resolve) => setTimeout(resolve, delay));
        }
        this.files.set(path, new Uint8Array(args as Uint8Array));
        return null;
      }
      case 'files.exists':
        return (
          this.files.has(a.path as string) ||
          this.unreadable.has(a.path as string) ||
          this.folders.has(a.path as string)
        );
      case 'files.remove': {
        const path = a.path as string;
        if (this.files.delete(path)) {
          return null;
        }
        if (this.folders.has(path) && (a.options as { recursive?: boolean } | undefined)?.recursive) {
          this.folders.delete(path);
          for (const name of [...this.files.keys()].filter((name) => name.startsWith(`${path}/`))) {
            this.files.delete(name);
          }
          return null;
        }
        throw `failed to get metadata of path: ${path} with error: No such file or directory (os error 2)`;
      }
      default:
        throw `Command ${command} not found`;
    }
  }

  #sealed(path: string): boolean {
    return [...this.sealedFolders].some((folder) => path.startsWith(`${folder}/`));
  }
}
