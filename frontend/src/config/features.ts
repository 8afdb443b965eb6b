export type FeatureValue = unknown;
type FeatureFunction = (args?: Record<string, unknown>) => unknown;

const defaults = (): Map<string, FeatureValue> =>
  new Map<string, FeatureValue>([
    ['ui.withShadow', true],
    ['ui.fadeInDuration', 400],
    ['ui.icons.withFillCurrent', true],
    ['ui.icons.withStrokeCurrent', false],
    ['syncMode', 'sse'],
  ]);

const isFunction = (value: unknown): value is FeatureFunction => typeof value === 'function';

/** Named switches and values; a function value is evaluated at every read. */
export class FeatureSettings {
  private values = defaults();

  get<T = unknown>(key: string, defaultValue?: T): T {
    if (!this.values.has(key)) {
      return defaultValue as T;
    }
    const value = this.values.get(key);
    return (isFunction(value) ? value() : value) as T;
  }

  has(key: string): boolean {
    return this.values.has(key);
  }

  isTruthy(key: string, args: Record<string, unknown> = {}): boolean {
    if (!this.values.has(key)) {
      return false;
    }
    return Boolean(this.evaluate(key, args));
  }

  isFalsy(key: string, args: Record<string, unknown> = {}): boolean {
    if (!this.values.has(key)) {
      return false;
    }
    return !this.evaluate(key, args);
  }

  set(key: string, value: FeatureValue): void {
    this.values.set(key, value);
  }

  setAll(map: Record<string, FeatureValue> | Map<string, FeatureValue>): void {
    this.values = new Map(map instanceof Map ? map : Object.entries(map));
  }

  /** Back to the defaults. */
  reset(): void {
    this.values = defaults();
  }

  private evaluate(key: string, args: Record<string, unknown>): unknown {
    const value = this.values.get(key);
    return isFunction(value) ? value(args) : value;
  }
}

/** The one registry. */
export const features = new FeatureSettings();

export function createFeatureSettings(): FeatureSettings {
  features.reset();
  return features;
}
