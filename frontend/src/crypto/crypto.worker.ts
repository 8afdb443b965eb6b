// The page's bulk crypto on threads of its own. WebKit gives each worker its own crypto queue, so the derivations
// of one unlock or one save run side by side instead of one after another, and so do the openings of a large
// vault's records, each of which otherwise costs the page's thread its own share.
import { openPacked } from './sealedPartsPacking';
import {
  UNREAD_REQUEST,
  type DerivationRequest,
  type OpeningRequest,
  type WorkerReply,
  type WorkerRequest,
} from './workerMessages';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  onmessageerror: (() => void) | null;
  postMessage(message: WorkerReply, transfer?: Transferable[]): void;
};

/** Records opened per answer. */
const OPENED_PER_BATCH = 512;

async function derive({ id, password, salt, iterations }: DerivationRequest): Promise<void> {
  try {
    const material = await crypto.subtle.importKey('raw', password, 'PBKDF2', false, ['deriveBits']);
    const bits = await crypto.subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
      material,
      256,
    );
    scope.postMessage({ id, bits }, [bits]);
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.name : 'Error' });
  } finally {
    password.fill(0);
  }
}

// The key and the texts live only as long as this call: nothing of an opening stays in the worker.
async function open({ id, key, bytes, bounds }: OpeningRequest): Promise<void> {
  try {
    await openPacked(key, { bytes, bounds }, OPENED_PER_BATCH, (opened) => {
      scope.postMessage({ id, opened }, [opened.lengths]);
    });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.name : 'Error' });
  }
}

scope.onmessage = ({ data }) => {
  void (data.op === 'open' ? open(data) : derive(data));
};

scope.onmessageerror = () => {
  scope.postMessage({ id: UNREAD_REQUEST, error: 'DataCloneError' });
};
