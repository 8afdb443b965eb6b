import { afterAll, bench, describe } from 'vitest';
import { spreadText, targetVerdict, timedSamples } from '../utils/testing/benchRounds';
import { appConfig } from '../config/appConfig';
import { indexBrandCatalogue, type BrandCatalogueFile } from './brands/catalogue';
import { updateIconsWith } from './brands/matchBrandIcon';
import { inMemoryTokensStore } from './testing/inMemoryTokens';
import type { TokenRecord } from '../model/tokenRecord';

// Targets: a refresh of 5,000 tokens (codes and sort) within one frame (16 ms); matching 1,000 names in 100 ms.
// In Node: the median of the runs with the fastest and slowest, beside the runner's table.
const store = await inMemoryTokensStore(5000);

// A catalogue of the real size, with multi-word names like the package's.
const words = ['cloud', 'bank', 'mail', 'games', 'studio', 'pay', 'hub', 'labs'];
const file: BrandCatalogueFile = {};
for (let index = 0; index < 3300; index += 1) {
  const title = `brand${index} ${words[index % words.length]}`;
  file[`brand${index}`] = {
    id: `brand${index}`,
    name: title,
    format: 'svg',
    keywords: [title, ...title.split(' ')],
  };
}
const catalogue = indexBrandCatalogue(file);
const names: TokenRecord[] = Array.from({ length: 1000 }, (_, index) => ({
  ...appConfig.DEFAULT_TOKEN,
  __decrypted: {
    name: index % 3 === 0 ? `brand${index}` : `My ${words[index % words.length]} account ${index}`,
    key: '',
    group: 'default',
    icon: '',
    iconName: '',
  },
}));

const refresh = timedSamples(() => store.refresh('name'));
const matching = timedSamples(() => updateIconsWith(names, catalogue));
afterAll(() => {
  console.log(
    [
      `refresh of 5,000 tokens, codes and sort, ${refresh.samples.length} runs: ` +
        `${spreadText(refresh.samples, 'ms', 2)} (${targetVerdict(refresh.samples, 16)})`,
      `updateIcons for an import of 1,000 names, ${matching.samples.length} runs: ` +
        `${spreadText(matching.samples, 'ms', 1)} (${targetVerdict(matching.samples, 100)})`,
    ].join('\n'),
  );
});

describe('token list', () => {
  bench('refresh of 5,000 tokens, codes and sort', refresh.call, { time: 1000 });
  bench('updateIcons for an import of 1,000 names', matching.call, { time: 1000 });
});
