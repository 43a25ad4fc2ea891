/* The computers connected to this computer's shares right now, refreshed every 30 s while the
   screen shows. */
import { alertDialog, dialogOpen } from '../../core/dialogs.js';
import { t, esc } from '../../core/i18n.js';
import { icon } from '../../core/icons.js';
import { GET } from '../../core/request.js';
import { S } from '../../core/state.js';

export function clientsHTML() {
  if (!S.clients) return '';
  if (!S.clients.length) return '<p class="small muted">' + esc(t('지금 연결된 컴퓨터가 없습니다.')) + '</p>';
  return '<ul class="clients">' + S.clients.map((c) => '<li>' + icon(c.os === 'macos' ? 'laptop' : 'computer', 'lg') + '<div><b>' + esc(c.name || c.ip) + '</b>' +
    (c.name ? '<div class="cl-ip">' + esc(c.ip) + '</div>' : '') + '</div></li>').join('') + '</ul>';
}

export function clientsDialog() {
  alertDialog(t('지금 연결된 컴퓨터'), esc(t('내 공유 폴더에 연결되어 있는 컴퓨터입니다.')) + '</p>' + clientsHTML() +
    '<p class="small muted">' + esc(t('상대 컴퓨터는 파일을 다 닫은 뒤에도 몇 분 동안 연결을 유지할 수 있습니다. 어느 폴더를 열었는지는 표시되지 않습니다.')));
}

// onChange runs after each answer while no dialog is open.
export function startClients(onChange) {
  if (S.clientTimer) clearInterval(S.clientTimer);
  loadClients(onChange);
  const timer = setInterval(() => {
    if (S.page !== 'shares') { clearInterval(timer); if (S.clientTimer === timer) S.clientTimer = 0; return; }
    loadClients(onChange);
  }, 30000);
  S.clientTimer = timer;
}
async function loadClients(onChange) {
  try {
    const r = await GET('/api/shares/clients');
    S.clients = Array.isArray(r.clients) ? r.clients : [];
  } catch (e) {
    S.clients = null;
  }
  afterDialogs(onChange);
}

// An answer that came while a dialog was up is drawn once the dialogs are closed.
function afterDialogs(fn) {
  if (S.page !== 'shares') return;
  if (dialogOpen()) setTimeout(() => afterDialogs(fn), 300);
  else fn();
}

// Leaving the screen stops the refresh.
export function stopClients() {
  if (S.clientTimer) { clearInterval(S.clientTimer); S.clientTimer = 0; }
}
