// Component tests only: happy-dom rejects an animation's `finished` promise when Svelte cancels a transition;
// Svelte listens to `onfinish` instead, so the rejection would surface as an unhandled error.
if (typeof Element !== 'undefined' && typeof Element.prototype.animate === 'function') {
  const animate = Element.prototype.animate;
  Element.prototype.animate = function quietAnimate(this: Element, ...args: Parameters<Element['animate']>) {
    const animation = animate.apply(this, args);
    animation.finished?.catch(() => {});
    return animation;
  };
}
