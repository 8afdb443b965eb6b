import type { TokenRecord } from '../../model/tokenRecord';
import { brandIconPath, fetchBrandCatalogue, type BrandIndex } from './catalogue';
import { updateIconsWith } from './matchBrandIcon';

/** The brand catalogue, fetched at the first matching and kept for the life of the store. */
export class BrandMatcher {
  readonly #load: () => Promise<BrandIndex>;
  #catalogue: BrandIndex | null = null;
  #request: Promise<BrandIndex> | null = null;

  constructor(load: () => Promise<BrandIndex> = () => fetchBrandCatalogue()) {
    this.#load = load;
  }

  /** Gives each record the icon its name matches, in place; a catalogue that cannot load raises. */
  async updateIcons(records: TokenRecord[]): Promise<void> {
    updateIconsWith(records, await this.catalogue());
  }

  /** Icon ids become image paths: only ids of the catalogue are shown. */
  isCatalogueIcon(icon: string): boolean {
    return brandIconPath(this.#catalogue, icon) !== null;
  }

  catalogue(): Promise<BrandIndex> {
    if (this.#catalogue) {
      return Promise.resolve(this.#catalogue);
    }
    this.#request ??= this.#load().then(
      (index) => {
        this.#catalogue = index;
        return index;
      },
      (error: unknown) => {
        // The next matching tries again.
        this.#request = null;
        throw error;
      },
    );
    return this.#request;
  }
}
