// Keys typed while the page is still starting fall on the bare page, where nothing takes them: someone typing a
// password the moment the window shows would lose its first characters. They are kept here for the first field
// that asks for them instead.

/** What was typed before any element held the focus. */
export interface TypedAhead {
  /** The text kept so far; keeping stops for good. */
  take(): string;
  /** Forgets the text and stops keeping. */
  discard(): void;
}

// A password, not a novel: beyond this the page is not starting but left alone with someone typing.
const KEPT_AT_MOST = 256;

/** A key that types one character, without a shortcut modifier. */
function typedCharacter(event: KeyboardEvent): string | null {
  if (event.ctrlKey || event.metaKey || event.altKey) {
    return null;
  }
  return [...event.key].length === 1 ? event.key : null;
}

/** Starts keeping keys at once: call it before anything that waits. */
export function keepTypedAhead(doc: Document = document): TypedAhead {
  let text = '';

  function stop() {
    doc.removeEventListener('keydown', onKeydown, true);
  }

  function onKeydown(event: KeyboardEvent) {
    const active = doc.activeElement;
    if (active !== null && active !== doc.body && active !== doc.documentElement) {
      // An element holds the focus: keys are its own from now on.
      stop();
      return;
    }
    if (event.isComposing) {
      return;
    }
    if (event.key === 'Backspace') {
      text = [...text].slice(0, -1).join('');
      event.preventDefault();
      return;
    }
    const character = typedCharacter(event);
    if (character !== null && text.length < KEPT_AT_MOST) {
      text += character;
      event.preventDefault();
    }
  }

  doc.addEventListener('keydown', onKeydown, true);
  return {
    take() {
      const kept = text;
      text = '';
      stop();
      return kept;
    },
    discard() {
      text = '';
      stop();
    },
  };
}
