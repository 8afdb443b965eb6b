// The kit's texts go through the language module; kept in one place so components import one name.
export { escapeHtml, translate, translateWithArgs } from '../i18n';
