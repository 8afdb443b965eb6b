import { readable, type Readable } from 'svelte/store';

export type OrientationStore = Readable<string>;

function currentType(): string {
  return typeof screen !== 'undefined' ? (screen.orientation?.type ?? '') : '';
}

/** The screen's orientation type, followed while anyone subscribes. */
export function createOrientationStore(): OrientationStore {
  return readable(currentType(), (set) => {
    const orientation = typeof screen !== 'undefined' ? screen.orientation : undefined;
    set(currentType());
    if (!orientation) {
      return undefined;
    }
    const onChange = (event: Event): void => {
      set((event.target as ScreenOrientation | null)?.type ?? currentType());
    };
    orientation.addEventListener('change', onChange);
    return () => orientation.removeEventListener('change', onChange);
  });
}

export const orientationStore: OrientationStore = createOrientationStore();
