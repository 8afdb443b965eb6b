/**
 * The object value of the last member `name` in a JSON text, read from the text's end without parsing the rest:
 * the vault's configuration follows its record list, so its key derivation can start while the list is parsed.
 * Null when it is not there or does not read as an object. Only a hint: a member of a nested object of that name
 * would be found as well, so whoever uses it must not rely on it.
 */
export function trailingMember(text: string, name: string): Record<string, unknown> | null {
  const at = text.lastIndexOf(`${JSON.stringify(name)}:`);
  if (at < 0) {
    return null;
  }
  const start = text.indexOf('{', at);
  if (start < 0) {
    return null;
  }
  let depth = 0;
  let inString = false;
  for (let index = start; index < text.length; index += 1) {
    const char = text[index];
    if (inString) {
      if (char === '\\') {
        index += 1;
      } else if (char === '"') {
        inString = false;
      }
    } else if (char === '"') {
      inString = true;
    } else if (char === '{') {
      depth += 1;
    } else if (char === '}') {
      depth -= 1;
      if (depth === 0) {
        return parsedObject(text.slice(start, index + 1));
      }
    }
  }
  return null;
}

function parsedObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}
