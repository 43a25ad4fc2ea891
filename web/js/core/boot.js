/* Start-up: boot() fetches the session (or shows only the connection message), starts the
   keep-alive first, sets the locale and language, fetches the dictionary for languages other
   than Korean, draws the navigation, shows the screen the address names, opens the welcome
   dialog on the first run, checks for lost network drives and starts the new-version watch.
   Screens must be registered (their modules imported) before boot() runs. */
import { S } from './state.js';
import { t, esc, fmtNum, tn } from './i18n.js';
import { emptyHTML } from './dom.js';
import { GET, POST } from './request.js';
import { toast, infobar } from './toasts.js';
import { dialog } from './dialogs.js';
import { drawNav, route, goPage, setLostBadge } from './router.js';
import { keepAlive, askExit } from './alive.js';
import { updateWatch } from './update.js';

function welcome() {
  dialog({
    wide: true,
    title: t('반드렐을 시작합니다'),
    noFocus: true,
    body: '<div class="welcome"><p>' + t('반드렐(Vandrel)은 Windows끼리, Windows와 Mac, 그리고 Linux 사이의 <b>복잡한 폴더 공유</b>를 손쉽게 해 줍니다. 운영 체제의 공유 설정을 찾아다닐 필요가 없습니다.') + '</p>' +
      '<div class="card"><ol>' +
      '<li>' + t('<b>내 폴더 공유하기</b> — 탐색기에서 공유할 폴더를 선택하고 [공유]를 클릭하면 Samba 공유와 접속 암호, 필요한 폴더 권한을 안내에 따라 설정합니다.') + '</li>' +
      '<li>' + t('<b>다른 컴퓨터에서 연결</b> — 화면에 표시되는 주소와 계정으로 Windows 탐색기나 Mac Finder에서 바로 엽니다.') + '</li>' +
      '<li>' + t('<b>다른 컴퓨터의 폴더 열기</b> — 네트워크의 컴퓨터를 찾아 공유 폴더에 연결합니다.') + '</li>' +
      '</ol></div>' + infobar('info', '', esc(t('설정한 공유는 운영 체제가 제공하므로, 반드렐을 종료해도 공유는 계속 유지됩니다.'))) + '</div>',
    buttons: [{
      label: t('시작하기'), primary: true,
      action: async () => {
        try { await POST('/api/first-run-done'); } catch (e) { /* shown again next time */ }
        S.session.firstRun = false;
        if (S.page !== 'shares') goPage('shares');
      },
    }],
  });
}

async function lostDriveCheck() {
  let n = 0;
  try {
    const r = await GET('/api/network/connections');
    n = (r.connections || []).filter((c) => c && c.lost).length;
  } catch (e) { return; }
  setLostBadge(n);
  if (n > 0 && S.page !== 'network') {
    toast(tn('끊긴 네트워크 드라이브가 {0}개 있습니다. 여기를 클릭하면 [네트워크 컴퓨터]에서 다시 연결할 수 있습니다.', n), 'warn', 10000,
      () => goPage('network'));
  }
}

export async function boot() {
  try {
    S.session = await GET('/api/session');
  } catch (e) {
    const ko = /^ko/i.test(navigator.language || '');
    const msg = ko ? e.message : 'Cannot connect to Vandrel. If the program has been closed, please run it again.';
    document.getElementById('view').innerHTML = emptyHTML('error', esc(msg));
    return;
  }
  keepAlive();
  const lang = S.session.lang || '';
  // The language table's browser locale (locales/languages.json), sent with the session.
  S.locale = S.session.locale || 'en-US';
  document.documentElement.lang = lang || 'ko';
  if (lang && lang !== 'ko') {
    try { S.dict = await GET('/api/i18n'); } catch (e) { S.dict = {}; }
  }
  document.title = (S.session.app || '') + ' - ' + (S.session.computer || '');
  drawNav(askExit);
  window.addEventListener('hashchange', route);
  route();
  if (S.session.firstRun) welcome();
  lostDriveCheck();
  updateWatch();
}
