// Shared set-up of the unit tests (happy-dom lacks the native dialog element's methods).
if (typeof HTMLDialogElement !== 'undefined' && !HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement) {
    this.removeAttribute('open');
    this.dispatchEvent(new Event('close'));
  };
}

// happy-dom's resize observer never reports. A browser reports each observed element once after layout; here,
// with no layout to wait for, it reports at once.
if (typeof ResizeObserver !== 'undefined') {
  globalThis.ResizeObserver = class ReportingResizeObserver {
    #callback: ResizeObserverCallback;
    constructor(callback: ResizeObserverCallback) {
      this.#callback = callback;
    }
    observe(target: Element) {
      this.#callback([{ target, contentRect: target.getBoundingClientRect() } as ResizeObserverEntry], this);
    }
    unobserve() {}
    disconnect() {}
  };
}
