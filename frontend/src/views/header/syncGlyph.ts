import { glyphCloud, glyphCloudOff, glyphCloudSync } from '../../kit/glyphs';
import type { SyncGlyph } from '../../sync/syncState';

const GLYPHS: Record<SyncGlyph, string> = {
  cloud: glyphCloud,
  'cloud--offline': glyphCloudOff,
  'cloud--sync': glyphCloudSync,
};

export const syncGlyph = (name: SyncGlyph): string => GLYPHS[name] ?? glyphCloud;
