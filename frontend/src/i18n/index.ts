export {
  addStrings,
  getActiveLanguage,
  getFallbackLanguage,
  setFallbackLanguage,
  setLanguage,
  translate,
  translateWithArgs,
  type LanguageTable,
} from './translate';
export { escapeHtml, formatText } from './formatText';
export {
  configureLanguageSources,
  loadLanguage,
  type LanguageDevice,
  type LanguageSources,
} from './loadLanguage';
export { startsWithAny, stripPrefix, toText } from './textFunctions';
