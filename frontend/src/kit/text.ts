// The kit's texts go through the language module; kept in one place so components import one name.
import { escapeHtml, translate } from '../i18n';

export { escapeHtml, translate, translateWithArgs } from '../i18n';

/** A key's text from the language tables (which may hold HTML); any other text, such as data, shown as text. */
export function keyedHtml(keyOrText: string): string {
  const text = translate(keyOrText);
  return text === keyOrText ? escapeHtml(keyOrText) : text;
}
