// A large text file crosses the bridge in parts: each part is encoded while the one before it crosses, and
// none waits for an answer. The host writes them into a temporary file beside the target and, at the commit,
// syncs it and renames it over the target, so the file holds either its old or its whole new content.
import { invoke } from './hostInvoke';
import { utf8Body } from './utf8Body';

/** Texts longer than this many UTF-16 units go in parts; shorter ones in one request. */
export const PARTED_WRITE_FROM = 1 << 20;
/** UTF-16 units per part. */
export const PART_LENGTH = 1 << 20;

/** End of the part that starts at `start`: never between the two halves of a surrogate pair. */
function partEnd(text: string, start: number): number {
  const end = Math.min(start + PART_LENGTH, text.length);
  const last = text.charCodeAt(end - 1);
  return end < text.length && last >= 0xd800 && last <= 0xdbff ? end - 1 : end;
}

/**
 * Writes `text` as files.writeTextFile would (create or truncate). Resolves only once the commit has
 * succeeded; otherwise rejects with the host's text (the first failure, in the order sent).
 */
export async function writeInParts(text: string, headers: Record<string, string>): Promise<null> {
  const begun = invoke<number>('files.writeTextFileBegin', {}, { headers });
  const answers: Promise<unknown>[] = [];
  let id: number | undefined;
  let offset = 0;
  let index = 0;
  for (let start = 0; start < text.length; index += 1) {
    const end = partEnd(text, start);
    const bytes = utf8Body(text.slice(start, end));
    // A refused begin (a path outside the scope, a missing folder) sends nothing more.
    id ??= await begun;
    answers.push(
      invoke('files.writeTextFilePart', bytes, {
        headers: { write: String(id), part: String(index), offset: String(offset) },
      }),
    );
    offset += bytes.byteLength;
    start = end;
  }
  id ??= await begun;
  // Sent even when a part failed, so the host drops the write at once; it fails then too.
  answers.push(invoke('files.writeTextFileCommit', { write: id, size: offset, parts: index }));
  const settled = await Promise.allSettled(answers);
  const failed = settled.find((outcome) => outcome.status === 'rejected');
  if (failed) {
    throw failed.reason;
  }
  return null;
}

/** Writes and removals of a path that wait for a write in parts of it (and for each other), by path. */
const waitingOnParts = new Map<string, Promise<void>>();

/**
 * Sends a write or removal of `path` in the order the page asked for it: after a write in parts of that
 * path has settled (the host orders by arrival, and a write in parts arrives whole only at its commit);
 * at once when none is under way, as every small write goes.
 */
export function inPathOrder<T>(path: string, parted: boolean, send: () => Promise<T>): Promise<T> {
  const before = waitingOnParts.get(path);
  if (!before && !parted) {
    return send();
  }
  const result = before ? before.then(send, send) : send();
  const settled = result.then(
    () => undefined,
    () => undefined,
  );
  waitingOnParts.set(path, settled);
  void settled.then(() => {
    if (waitingOnParts.get(path) === settled) {
      waitingOnParts.delete(path);
    }
  });
  return result;
}
