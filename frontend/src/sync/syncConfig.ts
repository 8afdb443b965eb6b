export interface SyncSecretPart {
  apiKey: string;
  accountId: string;
  userId: string;
  groupId: string;
}

export interface SyncConfiguration {
  enabled: boolean;
  clientId: string;
  clientName: string;
  sid: string;
  isRegistered: boolean;
  isErrorState: boolean;
  lastSharedStateSid: string;
  lastSharedStateTs: unknown;
  isLocalStateDirty: boolean;
  hasPasswordChange: boolean;
  lastError: string;
  serverToUse: 'prod' | 'local';
  sseModeHttpRequestInterval: number;
  __decrypted: SyncSecretPart;
  [member: string]: unknown;
}

const CONSONANTS = 'bcdfghjklmnpqrstvwxyz';
const VOWELS = 'aeiou';

function pick(letters: string, random: () => number): string {
  return letters[Math.floor(random() * letters.length)];
}

/** A pronounceable device name, prefixed by the kind of device when the user agent tells it. */
export function generateClientName(
  userAgent: string = globalThis.navigator?.userAgent ?? '',
  random: () => number = Math.random,
): string {
  const agent = userAgent.toLowerCase();
  const prefixes: [string[], string][] = [
    [['android'], 'android'],
    [['iphone'], 'iphone'],
    [['ipad'], 'ipad'],
    [['windows'], 'windows-pc'],
    [['macintosh', 'mac os x'], 'mac'],
  ];
  const prefix = prefixes.find(([needles]) => needles.some((needle) => agent.includes(needle)))?.[1];
  const length = 8 + Math.floor(random() * 5);
  let letters = '';
  for (let index = 0; index < length; index += 1) {
    letters += pick(index % 2 === 0 ? CONSONANTS : VOWELS, random);
  }
  return prefix ? `${prefix}-${letters}` : letters;
}

let clientNameOfThisPage: string | null = null;

/** The defaults of a configuration; the device name is drawn once per page. */
export function syncConfigDefaults(): SyncConfiguration {
  clientNameOfThisPage ??= generateClientName();
  return {
    enabled: false,
    clientId: '',
    clientName: clientNameOfThisPage,
    sid: '',
    isRegistered: false,
    isErrorState: false,
    lastSharedStateSid: '',
    lastSharedStateTs: '',
    isLocalStateDirty: false,
    hasPasswordChange: false,
    lastError: '',
    serverToUse: 'prod',
    sseModeHttpRequestInterval: 600000,
    __decrypted: { apiKey: '', accountId: 'default', userId: 'default', groupId: 'default' },
  };
}

/** Stored fields win over the defaults, secret part included, so older records gain the fields added later. */
export function overlaySyncConfig(stored: Partial<SyncConfiguration> | null | undefined): SyncConfiguration {
  const defaults = syncConfigDefaults();
  if (!stored || typeof stored !== 'object') {
    return defaults;
  }
  const secret = stored.__decrypted && typeof stored.__decrypted === 'object' ? stored.__decrypted : {};
  return { ...defaults, ...stored, __decrypted: { ...defaults.__decrypted, ...secret } };
}
