// Work that waits until the token list has stopped scrolling: reading the brand images of cards that a quick scroll
// passes over would cost frames for images nobody sees.
import { afterNextFrame } from '../../utils/interface';

/** How long the list must stand still before the waiting work runs. */
export const STILL_MS = 150;

let movedAt = -Infinity;
let timer: ReturnType<typeof setTimeout> | undefined;
const waiting = new Set<() => void>();

function runWhenStill() {
  clearTimeout(timer);
  const left = movedAt + STILL_MS - performance.now();
  if (left > 0) {
    timer = setTimeout(runWhenStill, left);
    return;
  }
  timer = undefined;
  const ready = [...waiting];
  waiting.clear();
  ready.forEach((work) => work());
}

/** The list has just scrolled. */
export function noteListScrolled(): void {
  movedAt = performance.now();
  if (waiting.size > 0 && timer === undefined) {
    timer = setTimeout(runWhenStill, STILL_MS);
  }
}

/** Runs `work` after the next frame, or once the list has stood still for a moment; answers a canceller. */
export function afterListStill(work: () => void): () => void {
  if (performance.now() - movedAt >= STILL_MS) {
    return afterNextFrame(work);
  }
  let cancelFrame = () => undefined as void;
  const queued = () => (cancelFrame = afterNextFrame(work));
  waiting.add(queued);
  if (timer === undefined) {
    timer = setTimeout(runWhenStill, STILL_MS);
  }
  return () => {
    waiting.delete(queued);
    cancelFrame();
  };
}
