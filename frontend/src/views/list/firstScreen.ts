// The list's first screen made ready just before the list opens after an unlock: the list read in its order (so
// sorted once, for the list to reuse) and the brand images of the cards its first screen can hold read ahead. The
// unlock's last step waits for the host, and reads asked for before it go out with it; the list then finds the
// images read and draws its cards with them in its first frame, instead of a frame without its cards first.
import type { DisplayList } from '../../tokens/tokenList';
import { brandImages, type BrandImages } from './brandImages';
import { cardFontSize, cardWindow, columnPitch, rowsCount } from './listGeometry';

export interface FirstScreenDeps {
  tokens: { getTokenList(sortMethod?: string, deleted?: boolean): DisplayList };
  preferences: { sortMethod?: unknown; showIcon?: unknown; tokenBaseFontSize?: unknown };
  /** Trash mode: the list shows the deleted tokens. */
  deleted: boolean;
  appConfig: {
    tokenBaseFontSize: number;
    tokenHeight: number;
    tokenWidth: number;
    tokenVerticalGap: number;
    tokenContainerVerticalPadding: number;
  };
  windowWidth: number;
  windowHeight: number;
  rootFontSize: number;
  images?: Pick<BrandImages, 'readAhead'>;
}

/** How many cards the first screen holds at most: as many as a container as large as the window. */
export function firstScreenCardsAtMost(
  count: number,
  size: Pick<FirstScreenDeps, 'appConfig' | 'windowWidth' | 'windowHeight' | 'rootFontSize'> & {
    fontSize: number;
  },
): number {
  const { appConfig, rootFontSize, fontSize } = size;
  const rows = rowsCount({
    containerHeight: size.windowHeight,
    rootFontSize,
    fontSize,
    tokenHeight: appConfig.tokenHeight,
    tokenVerticalGap: appConfig.tokenVerticalGap,
    tokenContainerVerticalPadding: appConfig.tokenContainerVerticalPadding,
  });
  const pitch = columnPitch(fontSize, rootFontSize, appConfig);
  return cardWindow(count, rows, pitch, 0, size.windowWidth, 0).end;
}

/** Reads the list as the list screen will and reads ahead its first screen's brand images; answers those brands. */
export function prepareFirstScreen(deps: FirstScreenDeps): string[] {
  const sort = String(deps.preferences.sortMethod ?? '');
  // The list reads nothing while the sort preference is empty.
  if (!sort) {
    return [];
  }
  const list = deps.tokens.getTokenList(sort, deps.deleted);
  if (!deps.preferences.showIcon) {
    return [];
  }
  const fontSize = cardFontSize(deps.preferences.tokenBaseFontSize, deps.windowWidth, deps.appConfig);
  const end = firstScreenCardsAtMost(list.length, { ...deps, fontSize });
  const icons = new Set<string>();
  for (let place = 0; place < end; place += 1) {
    const icon = list.at(place)?.__decrypted?.icon;
    if (icon && !icons.has(icon)) {
      icons.add(icon);
      (deps.images ?? brandImages).readAhead(icon);
    }
  }
  return [...icons];
}
