export type LifecycleEvent = 'pause' | 'resume' | 'appRestoredResult';
export type LifecycleListener = (data?: unknown) => void;

export interface AppLifecycleService {
  getInfo(): Promise<{ name: string; id: string; build: string | number; version: string }>;
  addListener(event: LifecycleEvent, listener: LifecycleListener): () => void;
  removeAllListeners(): void;
}

/** On desktop and web the application pauses when the page is hidden and resumes when it is shown. */
export function createPageLifecycle(doc: Document = document): AppLifecycleService {
  const listeners = new Map<LifecycleEvent, Set<LifecycleListener>>();
  const emit = (event: LifecycleEvent) => listeners.get(event)?.forEach((listener) => listener());
  doc.addEventListener('visibilitychange', () => emit(doc.visibilityState === 'hidden' ? 'pause' : 'resume'));
  return {
    async getInfo() {
      throw new Error('Not available on this platform');
    },
    addListener(event, listener) {
      const set = listeners.get(event) ?? new Set<LifecycleListener>();
      set.add(listener);
      listeners.set(event, set);
      return () => set.delete(listener);
    },
    removeAllListeners() {
      listeners.clear();
    },
  };
}
