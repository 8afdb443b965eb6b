// Brand images of the drawn cards. A brand's file is read once and shown through one object URL however many cards
// show it, so the engine decodes it once; the URL is revoked when the last card showing it goes, so a long list
// scrolled through does not keep an image for every brand it ever drew.
import { BRAND_ICONS_FOLDER } from '../../tokens/brands/catalogue';

export interface BrandImageDeps {
  fetchFile: (url: string) => Promise<Response>;
  createUrl: (blob: Blob) => string;
  revokeUrl: (url: string) => void;
}

interface Entry {
  holders: number;
  /** The object URL once the file is read; null when it could not be read. */
  url: Promise<string | null>;
}

export interface BrandImages {
  /** Takes a hold on the brand's image; answers its URL, or null when the image cannot be read. */
  acquire(icon: string): Promise<string | null>;
  /** Gives a hold back; the last one lets the image go. */
  release(icon: string): void;
  /** Brands held right now (for tests and the benchmarks). */
  held(): number;
}

export function createBrandImages(deps: BrandImageDeps): BrandImages {
  const entries = new Map<string, Entry>();

  async function load(icon: string): Promise<string | null> {
    try {
      const response = await deps.fetchFile(`${BRAND_ICONS_FOLDER}${encodeURIComponent(icon)}.svg`);
      if (!response.ok) {
        return null;
      }
      // Every brand image is SVG; the type is set here so that a server's wrong one cannot stop it drawing.
      return deps.createUrl(new Blob([await response.blob()], { type: 'image/svg+xml' }));
    } catch {
      return null;
    }
  }

  return {
    acquire(icon) {
      let entry = entries.get(icon);
      if (!entry) {
        entry = { holders: 0, url: load(icon) };
        entries.set(icon, entry);
      }
      entry.holders += 1;
      return entry.url;
    },
    release(icon) {
      const entry = entries.get(icon);
      if (!entry) {
        return;
      }
      entry.holders -= 1;
      if (entry.holders > 0) {
        return;
      }
      entries.delete(icon);
      // A read still under way is revoked once it ends.
      void entry.url.then((url) => {
        if (url) {
          deps.revokeUrl(url);
        }
      });
    },
    held: () => entries.size,
  };
}

export const brandImages = createBrandImages({
  fetchFile: (url) => fetch(url),
  createUrl: (blob) => URL.createObjectURL(blob),
  revokeUrl: (url) => URL.revokeObjectURL(url),
});
