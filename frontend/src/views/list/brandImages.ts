// Brand images of the drawn cards. A brand's file is read once and shown through one object URL however many cards
// show it, so the engine decodes it once. When the last card showing it goes, the image stays among a few recently
// shown ones (the list is drawn again on every return from another screen) and is revoked when it falls out of
// those, so a long list scrolled through does not keep an image for every brand it ever drew.
import { BRAND_ICONS_FOLDER } from '../../tokens/brands/catalogue';

export interface BrandImageDeps {
  fetchFile: (url: string) => Promise<Response>;
  createUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
  /** Brands kept without a card showing them; about two screenfuls. */
  keptIdle?: number;
}

interface Entry {
  holders: number;
  /** The file could not be read: the next card to show the brand tries again. */
  failed: boolean;
  /** The object URL once the file is read; null when it could not be read. */
  url: Promise<string | null>;
  /** Whether the file has been read into its URL. */
  ready: boolean;
}

export interface BrandImages {
  /** Takes a hold on the brand's image; answers its URL, or null when the image cannot be read. */
  acquire(icon: string): Promise<string | null>;
  /** Gives a hold back; the image may go once no card holds it. */
  release(icon: string): void;
  /** Whether the brand's image is kept and read, so that a hold on it has its URL at once. */
  isReady(icon: string): boolean;
  /** Brands whose image is kept right now, held or idle (for tests and the benchmarks). */
  kept(): number;
  /** Brands held by a drawn card. */
  held(): number;
}

const SVG_TYPE = 'image/svg+xml';

export function createBrandImages(deps: BrandImageDeps): BrandImages {
  const keptIdle = deps.keptIdle ?? 80;
  const entries = new Map<string, Entry>();
  // Brands no card holds, oldest first (a Map keeps the order of insertion).
  const idle = new Map<string, Entry>();

  async function load(icon: string): Promise<string | null> {
    try {
      const response = await deps.fetchFile(`${BRAND_ICONS_FOLDER}${encodeURIComponent(icon)}.svg`);
      if (!response.ok) {
        return null;
      }
      const blob = await response.blob();
      // Every brand image is SVG; a server's missing or wrong type must not stop it drawing.
      return deps.createUrl(blob.type === SVG_TYPE ? blob : new Blob([blob], { type: SVG_TYPE }));
    } catch {
      return null;
    }
  }

  function drop(icon: string, entry: Entry) {
    entries.delete(icon);
    idle.delete(icon);
    // A read still under way is revoked once it ends.
    void entry.url.then((url) => {
      if (url) {
        deps.revokeUrl(url);
      }
    });
  }

  return {
    acquire(icon) {
      let entry = entries.get(icon);
      if (!entry) {
        const created: Entry = { holders: 0, failed: false, ready: false, url: load(icon) };
        void created.url.then((url) => {
          created.failed = url === null;
          created.ready = url !== null;
        });
        entries.set(icon, created);
        entry = created;
      }
      idle.delete(icon);
      entry.holders += 1;
      return entry.url;
    },
    release(icon) {
      const entry = entries.get(icon);
      if (!entry || entry.holders === 0) {
        return;
      }
      entry.holders -= 1;
      if (entry.holders > 0) {
        return;
      }
      if (entry.failed) {
        drop(icon, entry);
        return;
      }
      idle.set(icon, entry);
      for (const [oldest, old] of idle) {
        if (idle.size <= keptIdle) {
          break;
        }
        drop(oldest, old);
      }
    },
    isReady: (icon) => entries.get(icon)?.ready === true,
    kept: () => entries.size,
    held: () => entries.size - idle.size,
  };
}

export const brandImages = createBrandImages({
  fetchFile: (url) => fetch(url),
  createUrl: (blob) => URL.createObjectURL(blob),
  revokeUrl: (url) => URL.revokeObjectURL(url),
});
