// A stand-in for the host's updater commands: answers checks from a queue, plays progress messages to the
// channel it is given, and records what the page asked for. Like the host it keeps one pending handle: each
// check replaces it when it finishes (one that finds nothing drops it, a failed one keeps it), and an
// installation given any other handle is refused.
import type { UpdateMetadata, UpdateProgressEvent } from '../../host/hostCommands';
import type { HostChannel } from '../../host/hostChannel';
import type { UpdaterBridge } from '../updateState';

export function release(version: string, rid = 1): UpdateMetadata {
  return { rid, currentVersion: '2.1.1', version, date: null, body: null, rawJson: { version } };
}

interface Pending<T> {
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export interface StubUpdater extends UpdaterBridge {
  calls: string[];
  /** Answers of the next checks, in order; a string rejects with it. Empty: no update. */
  answers: (UpdateMetadata | null | string)[];
  /** Holds the next check until `answerHeldCheck`. */
  holdNextCheck(): void;
  answerHeldCheck(answer: UpdateMetadata | null): void;
  failHeldCheck(reason: string): void;
  /** Messages the next installation plays, then its outcome (a string rejects with it). */
  install: { events: UpdateProgressEvent[]; outcome: string | null; hold: boolean };
  /** Ends a held installation. */
  finishInstall(): void;
}

export function createStubUpdater(): StubUpdater {
  const held: Pending<UpdateMetadata | null>[] = [];
  let liveRid: number | null = null;
  const finishCheck = (answer: UpdateMetadata | null) => {
    liveRid = answer?.rid ?? null;
    return answer;
  };
  let holdNext = false;
  let installGate: (() => void) | null = null;
  const stub: StubUpdater = {
    calls: [],
    answers: [],
    install: { events: [], outcome: null, hold: false },
    holdNextCheck() {
      holdNext = true;
    },
    answerHeldCheck(answer) {
      held.shift()?.resolve(answer);
    },
    failHeldCheck(reason) {
      held.shift()?.reject(reason);
    },
    finishInstall() {
      installGate?.();
    },
    check() {
      stub.calls.push('check');
      if (holdNext) {
        holdNext = false;
        return new Promise((resolve, reject) =>
          held.push({ resolve: (answer) => resolve(finishCheck(answer)), reject }),
        );
      }
      const answer = stub.answers.length > 0 ? stub.answers.shift()! : null;
      return typeof answer === 'string' ? Promise.reject(answer) : Promise.resolve(finishCheck(answer));
    },
    async downloadAndInstall(rid, channel) {
      stub.calls.push(`downloadAndInstall:${rid}`);
      if (rid !== liveRid) {
        throw `The resource id ${rid} is invalid.`;
      }
      for (const event of stub.install.events) {
        channel.onmessage(event);
      }
      if (stub.install.hold) {
        await new Promise<void>((resolve) => (installGate = resolve));
      }
      if (stub.install.outcome !== null) {
        throw stub.install.outcome;
      }
      return null;
    },
    async restart() {
      stub.calls.push('restart');
      return null;
    },
    channel(onMessage) {
      return { onmessage: onMessage } as unknown as HostChannel<UpdateProgressEvent>;
    },
  };
  return stub;
}
