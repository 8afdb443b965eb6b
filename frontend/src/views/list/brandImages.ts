// Brand images of the drawn cards. A brand's file is read and parsed once into a drawing, of which every card
// showing the brand draws a copy. When the last card showing it goes, the drawing stays among a few recently shown
// ones (the list is drawn again on every return from another screen) and is dropped when it falls out of those, so
// a long list scrolled through does not keep a drawing for every brand it ever drew.
import { BRAND_ICONS_FOLDER } from '../../tokens/brands/catalogue';
import { brandDrawing } from './brandDrawing';

export interface BrandImageDeps {
  fetchFile: (url: string) => Promise<Response>;
  /** Brands kept without a card showing them; about two screenfuls. */
  keptIdle?: number;
}

interface Entry {
  holders: number;
  /** The drawing once the file is read; null when it could not be read or is no drawing. */
  drawing: Promise<SVGSVGElement | null>;
  /** 'failed': the file could not be read, and the next card to show the brand tries again. */
  read: 'reading' | 'ready' | 'failed';
  /** The drawing once read. */
  value: SVGSVGElement | null;
}

export interface BrandImages {
  /**
   * Takes a hold on the brand's image; answers its drawing, which a card shows a copy of (`cloneNode`), or null
   * when the image cannot be read.
   */
  acquire(icon: string): Promise<SVGSVGElement | null>;
  /** Gives a hold back; the image may go once no card holds it. */
  release(icon: string): void;
  /** Starts reading the brand's image for a card about to be drawn, without a hold: it is kept as an idle one. */
  readAhead(icon: string): void;
  /** Whether the brand's image is kept and read, so that a hold on it has its drawing at once. */
  isReady(icon: string): boolean;
  /** The drawing of a brand whose image is kept and read, without waiting for a promise; else null. */
  readyDrawing(icon: string): SVGSVGElement | null;
  /** Brands whose image is kept right now, held or idle (for tests and the benchmarks). */
  kept(): number;
  /** Brands held by a drawn card. */
  held(): number;
}

export function createBrandImages(deps: BrandImageDeps): BrandImages {
  const keptIdle = deps.keptIdle ?? 80;
  const entries = new Map<string, Entry>();
  // Brands no card holds, oldest first (a Set keeps the order of insertion).
  const idle = new Set<string>();

  async function load(icon: string): Promise<SVGSVGElement | null> {
    try {
      const response = await deps.fetchFile(`${BRAND_ICONS_FOLDER}${encodeURIComponent(icon)}.svg`);
      // Every brand image is SVG: a server's missing or wrong type must not stop it drawing.
      return response.ok ? brandDrawing(await response.text()) : null;
    } catch {
      return null;
    }
  }

  function drop(icon: string) {
    entries.delete(icon);
    idle.delete(icon);
  }

  function acquire(icon: string): Promise<SVGSVGElement | null> {
    let entry = entries.get(icon);
    if (!entry) {
      const created: Entry = { holders: 0, read: 'reading', drawing: load(icon), value: null };
      void created.drawing.then((drawing) => {
        created.read = drawing === null ? 'failed' : 'ready';
        created.value = drawing;
        // A failed read no card holds (one read ahead) is not kept: the next card to show the brand tries again.
        if (drawing === null && created.holders === 0 && entries.get(icon) === created) {
          drop(icon);
        }
      });
      entries.set(icon, created);
      entry = created;
    }
    idle.delete(icon);
    entry.holders += 1;
    return entry.drawing;
  }

  function release(icon: string): void {
    const entry = entries.get(icon);
    if (!entry || entry.holders === 0) {
      return;
    }
    entry.holders -= 1;
    if (entry.holders > 0) {
      return;
    }
    if (entry.read === 'failed') {
      drop(icon);
      return;
    }
    idle.add(icon);
    for (const oldest of idle) {
      if (idle.size <= keptIdle) {
        break;
      }
      drop(oldest);
    }
  }

  return {
    acquire,
    release,
    readAhead(icon) {
      if (!entries.has(icon)) {
        void acquire(icon);
        release(icon);
      }
    },
    isReady: (icon) => entries.get(icon)?.read === 'ready',
    readyDrawing: (icon) => entries.get(icon)?.value ?? null,
    kept: () => entries.size,
    held: () => entries.size - idle.size,
  };
}

export const brandImages = createBrandImages({ fetchFile: (url) => fetch(url) });
