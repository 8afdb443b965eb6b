export interface SplashScreenService {
  hide(): Promise<void>;
}

export interface SafeAreaInsets {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

export interface SafeAreaService {
  getSafeAreaInsets(): Promise<SafeAreaInsets>;
}

/** Desktop windows and browser tabs have no launch screen and no notch. */
export const noSplashScreen: SplashScreenService = { hide: async () => {} };

export const noSafeArea: SafeAreaService = {
  getSafeAreaInsets: async () => ({ top: 0, right: 0, bottom: 0, left: 0 }),
};
