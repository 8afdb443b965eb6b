// The product's glyphs: monochrome drawings on the 32 × 32 grid (Carbon icons, Apache-2.0), coloured by `Icon`.

import rawAdd from '@carbon/icons/svg/32/add.svg?raw';
import rawArrowLeft from '@carbon/icons/svg/32/arrow--left.svg?raw';
import rawArrowRight from '@carbon/icons/svg/32/arrow--right.svg?raw';
import rawAsleep from '@carbon/icons/svg/32/asleep.svg?raw';
import rawAsleepFilled from '@carbon/icons/svg/32/asleep--filled.svg?raw';
import rawCheckmark from '@carbon/icons/svg/32/checkmark.svg?raw';
import rawCheckmarkOutline from '@carbon/icons/svg/32/checkmark--outline.svg?raw';
import rawChevronDown from '@carbon/icons/svg/32/chevron--down.svg?raw';
import rawChevronSort from '@carbon/icons/svg/32/chevron--sort.svg?raw';
import rawChevronUp from '@carbon/icons/svg/32/chevron--up.svg?raw';
import rawClose from '@carbon/icons/svg/32/close.svg?raw';
import rawCloud from '@carbon/icons/svg/32/cloud.svg?raw';
import rawCloudOffline from '@carbon/icons/svg/32/cloud--offline.svg?raw';
import rawDocumentExport from '@carbon/icons/svg/32/document--export.svg?raw';
import rawDocumentImport from '@carbon/icons/svg/32/document--import.svg?raw';
import rawFingerprintRecognition from '@carbon/icons/svg/32/fingerprint-recognition.svg?raw';
import rawHelp from '@carbon/icons/svg/32/help.svg?raw';
import rawHome from '@carbon/icons/svg/32/home.svg?raw';
import rawIdea from '@carbon/icons/svg/32/idea.svg?raw';
import rawIncomplete from '@carbon/icons/svg/32/incomplete.svg?raw';
import rawKeyboard from '@carbon/icons/svg/32/keyboard.svg?raw';
import rawLaunch from '@carbon/icons/svg/32/launch.svg?raw';
import rawLogin from '@carbon/icons/svg/32/login.svg?raw';
import rawNextFilled from '@carbon/icons/svg/32/next--filled.svg?raw';
import rawOverflowMenuVertical from '@carbon/icons/svg/32/overflow-menu--vertical.svg?raw';
import rawPassword from '@carbon/icons/svg/32/password.svg?raw';
import rawPreviousFilled from '@carbon/icons/svg/32/previous--filled.svg?raw';
import rawQrCode from '@carbon/icons/svg/32/qr-code.svg?raw';
import rawRain from '@carbon/icons/svg/32/rain.svg?raw';
import rawRenew from '@carbon/icons/svg/32/renew.svg?raw';
import rawSave from '@carbon/icons/svg/32/save.svg?raw';
import rawSearch from '@carbon/icons/svg/32/search.svg?raw';
import rawSettings from '@carbon/icons/svg/32/settings.svg?raw';
import rawSortAscending from '@carbon/icons/svg/32/sort--ascending.svg?raw';
import rawSortDescending from '@carbon/icons/svg/32/sort--descending.svg?raw';
import rawStar from '@carbon/icons/svg/32/star.svg?raw';
import rawStarFilled from '@carbon/icons/svg/32/star--filled.svg?raw';
import rawSun from '@carbon/icons/svg/32/sun.svg?raw';
import rawThunderstorm from '@carbon/icons/svg/32/thunderstorm.svg?raw';
import rawTrashCan from '@carbon/icons/svg/32/trash-can.svg?raw';
import rawUndo from '@carbon/icons/svg/32/undo.svg?raw';
import rawView from '@carbon/icons/svg/32/view.svg?raw';
import rawViewOff from '@carbon/icons/svg/32/view--off.svg?raw';
import { composeCloudSync, glyph } from './glyphText';

export const glyphAdd = glyph(rawAdd);
export const glyphArrowLeft = glyph(rawArrowLeft);
export const glyphArrowRight = glyph(rawArrowRight);
export const glyphNextCode = glyph(rawArrowRight);
export const glyphArrowLeftCircle = glyph(rawPreviousFilled);
export const glyphArrowRightCircle = glyph(rawNextFilled);
export const glyphLogin = glyph(rawLogin);
export const glyphSun = glyph(rawSun);
export const glyphMoon = glyph(rawAsleep);
export const glyphMoonFilled = glyph(rawAsleepFilled);
export const glyphCheck = glyph(rawCheckmark);
export const glyphCloudRain = glyph(rawRain);
export const glyphCloudLightning = glyph(rawThunderstorm);
export const glyphPending = glyph(rawIncomplete);
export const glyphDone = glyph(rawCheckmarkOutline);
export const glyphCloud = glyph(rawCloud);
export const glyphCloudOff = glyph(rawCloudOffline);
export const glyphChevronDown = glyph(rawChevronDown);
export const glyphChevronUp = glyph(rawChevronUp);
export const glyphSelectArrows = glyph(rawChevronSort);
export const glyphClose = glyph(rawClose);
export const glyphTrash = glyph(rawTrashCan);
export const glyphUndo = glyph(rawUndo);
export const glyphExport = glyph(rawDocumentExport);
export const glyphImport = glyph(rawDocumentImport);
export const glyphQrCode = glyph(rawQrCode);
export const glyphKeyboard = glyph(rawKeyboard);
export const glyphFingerprint = glyph(rawFingerprintRecognition);
export const glyphHelp = glyph(rawHelp);
export const glyphHome = glyph(rawHome);
export const glyphSettings = glyph(rawSettings);
export const glyphSearch = glyph(rawSearch);
export const glyphIdea = glyph(rawIdea);
export const glyphPassword = glyph(rawPassword);
export const glyphSave = glyph(rawSave);
export const glyphRefresh = glyph(rawRenew);
export const glyphExternalLink = glyph(rawLaunch);
export const glyphMoreVertical = glyph(rawOverflowMenuVertical);
export const glyphStar = glyph(rawStar);
export const glyphStarFilled = glyph(rawStarFilled);
export const glyphEye = glyph(rawView);
export const glyphEyeOff = glyph(rawViewOff);
export const glyphSortAscending = glyph(rawSortAscending);
export const glyphSortDescending = glyph(rawSortDescending);
/** Deleted-token mark on the card; the same drawing as the edit view's delete button. */
export const glyphTrashMark = glyphTrash;
export const glyphCloudSync = composeCloudSync(rawCloud, rawRenew);

/** Every glyph by name (the kit page and the tests walk them). */
export const GLYPHS: Readonly<Record<string, string>> = Object.freeze({
  glyphAdd,
  glyphArrowLeft,
  glyphArrowRight,
  glyphNextCode,
  glyphArrowLeftCircle,
  glyphArrowRightCircle,
  glyphLogin,
  glyphSun,
  glyphMoon,
  glyphMoonFilled,
  glyphCheck,
  glyphCloudRain,
  glyphCloudLightning,
  glyphPending,
  glyphDone,
  glyphCloud,
  glyphCloudOff,
  glyphChevronDown,
  glyphChevronUp,
  glyphSelectArrows,
  glyphClose,
  glyphTrash,
  glyphUndo,
  glyphExport,
  glyphImport,
  glyphQrCode,
  glyphKeyboard,
  glyphFingerprint,
  glyphHelp,
  glyphHome,
  glyphSettings,
  glyphSearch,
  glyphIdea,
  glyphPassword,
  glyphSave,
  glyphRefresh,
  glyphExternalLink,
  glyphMoreVertical,
  glyphStar,
  glyphStarFilled,
  glyphEye,
  glyphEyeOff,
  glyphSortAscending,
  glyphSortDescending,
  glyphTrashMark,
  glyphCloudSync,
});

/** The glyphs that point along the reading direction: drawn mirrored right to left. */
export const DIRECTIONAL_GLYPHS: ReadonlySet<string> = new Set([
  glyphArrowLeft,
  glyphArrowRight,
  glyphArrowLeftCircle,
  glyphArrowRightCircle,
]);
