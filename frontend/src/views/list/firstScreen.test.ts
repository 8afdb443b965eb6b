import { describe, expect, it, vi } from 'vitest';
import { appConfig } from '../../config/appConfig';
import type { TokenRecord } from '../../model/tokenRecord';
import type { DisplayList } from '../../tokens/tokenList';
import { firstScreenCardsAtMost, prepareFirstScreen } from './firstScreen';
import { cardWindow, columnPitch, rowsCount } from './listGeometry';

const WINDOW = { windowWidth: 1000, windowHeight: 600, rootFontSize: 16 };

/** A list of 200 cards, one brand to each four in a row, and the second card of each four without one. */
function setup() {
  const at = (place: number) =>
    ({
      ...appConfig.DEFAULT_TOKEN,
      id: `t${place}`,
      __decrypted: {
        name: `T${place}`,
        key: 'A',
        group: 'default',
        icon: place % 4 === 1 ? '' : `b${Math.floor(place / 4)}`,
      },
    }) as TokenRecord;
  const list: DisplayList = { length: 200, names: [], at: (place) => (place < 200 ? at(place) : undefined) };
  const tokens = { getTokenList: vi.fn(() => list) };
  const images = { readAhead: vi.fn() };
  return { tokens, images };
}

describe('the first screen prepared before the list opens', () => {
  it.each([
    ['the brands of the cards the window holds, each once', { sortMethod: 'name', showIcon: true }, true],
    ['no brand while brands are not shown', { sortMethod: '-name', showIcon: false }, false],
  ])('reads the list in the sort order, and ahead %s', (_what, preferences, withBrands) => {
    const { tokens, images } = setup();
    const prepared = prepareFirstScreen({
      tokens,
      preferences,
      deleted: false,
      appConfig,
      ...WINDOW,
      images,
    });
    expect(tokens.getTokenList).toHaveBeenCalledExactlyOnceWith(preferences.sortMethod, false);
    // 600 px hold 4 rows of 112 px cards, 1000 px 5 columns of 208 px: places 0 to 19, not b5 at place 20.
    const expected = withBrands ? ['b0', 'b1', 'b2', 'b3', 'b4'] : [];
    expect(prepared.sort()).toEqual(expected);
    expect(images.readAhead.mock.calls.map(([icon]) => icon).sort()).toEqual(expected);
  });

  it('reads nothing while the sort preference is empty, as the list does', () => {
    const { tokens, images } = setup();
    prepareFirstScreen({
      tokens,
      preferences: { showIcon: true },
      deleted: false,
      appConfig,
      ...WINDOW,
      images,
    });
    expect(tokens.getTokenList).not.toHaveBeenCalled();
    expect(images.readAhead).not.toHaveBeenCalled();
  });

  it('covers the first screen of every container the window can hold, whatever its padding', () => {
    for (const fontSize of [12, 16, 30]) {
      const pitch = columnPitch(fontSize, 16, appConfig);
      const most = firstScreenCardsAtMost(5000, { appConfig, ...WINDOW, fontSize });
      for (const [height, width, padding] of [
        [600, 1000, 0],
        [599, 999, 0],
        [480, 1000, 8],
        [100, 300, 0],
      ]) {
        const rows = rowsCount({
          containerHeight: height,
          paddingTop: padding,
          paddingBottom: padding,
          rootFontSize: 16,
          fontSize,
          tokenHeight: appConfig.tokenHeight,
          tokenVerticalGap: appConfig.tokenVerticalGap,
          tokenContainerVerticalPadding: appConfig.tokenContainerVerticalPadding,
        });
        expect(cardWindow(5000, rows, pitch, 0, width, 0).end).toBeLessThanOrEqual(most);
      }
    }
  });
});
