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

export function osName(os) {
  return os === 'windows' ? 'Windows' : os === 'macos' ? 'macOS' : os === 'linux' ? 'Linux' : '';
}
