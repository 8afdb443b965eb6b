// One PBKDF2 away from the page's thread. WebKit gives each worker its own crypto queue, so the derivations of one
// unlock or one save run side by side instead of one after another.
import type { DerivationReply, DerivationRequest } from './derivationMessages';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<DerivationRequest>) => void) | null;
  postMessage(message: DerivationReply, transfer?: Transferable[]): void;
};

scope.onmessage = async ({ data }) => {
  const { id, password, salt, iterations } = data;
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
};
