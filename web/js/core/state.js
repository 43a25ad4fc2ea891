/* The page's state record S (one per page). Screens add their own members to S when their
   module loads (explorer state, device lists, ...). */

export const S = {
  session: null,
  page: 'shares',
  overview: null,
  dict: {},
  locale: 'ko-KR',
  quitNote: '',
  docKeys: null,
};

export const LOCALES = {
  ko: 'ko-KR', en: 'en-US', ja: 'ja-JP', 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW',
  de: 'de-DE', es: 'es-ES', fr: 'fr-FR', 'pt-BR': 'pt-BR',
};

export function osName(os) {
  return os === 'windows' ? 'Windows' : os === 'macos' ? 'macOS' : os === 'linux' ? 'Linux' : '';
}
