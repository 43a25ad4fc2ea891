/* Keeping the program alive: keepAlive() guards against reloads (F5, Ctrl/Cmd+R), suppresses
   the browser's context menu outside text, and holds the /api/alive stream whose "quit" event
   shows the closed-program screen; showClosed(note) draws that final screen; askExit() asks
   and ends the program. */
import { S } from './state.js';
import { t, esc } from './i18n.js';
import { icon } from './icons.js';
import { POST } from './request.js';
import { closeAllDialogs, confirmDialog } from './dialogs.js';
import { closeCtx } from './menu.js';
import { setDocKeys, leaveScreen } from './router.js';

export function keepAlive() {
  window.addEventListener('keydown', (e) => {
    const k = e.key;
    if (k === 'F5' || ((e.ctrlKey || e.metaKey) && (k === 'r' || k === 'R'))) e.preventDefault();
  }, true);
  document.addEventListener('contextmenu', (e) => {
    const tg = e.target;
    if (tg && tg.closest && tg.closest('input, textarea, [contenteditable=""], [contenteditable="true"]')) return;
    const sel = window.getSelection ? String(window.getSelection()) : '';
    if (sel) return;
    e.preventDefault();
  });
  if (typeof EventSource === 'undefined') return;
  const es = new EventSource('/api/alive');
  S.alive = es;
  // Ended from the tray or another window: an application window closes itself (a tab
  // refuses, and keeps the closed-program screen).
  es.addEventListener('quit', () => {
    es.close();
    try { window.close(); } catch (e) { /* a tab may refuse */ }
    setTimeout(() => showClosed(), 300);
  });
}

export function showClosed(note) {
  if (note) S.quitNote = note;
  closeAllDialogs(true);
  closeCtx();
  setDocKeys(null);
  leaveScreen();
  S.page = 'closed';
  document.body.className = '';
  document.body.innerHTML = '<div class="closed" id="closed">' + icon('power') + '<h1>' + esc(t('반드렐이 종료되었습니다.')) + '</h1>' +
    (S.quitNote ? '<p>' + esc(S.quitNote) + '</p>' : '') +
    '<p>' + esc(t('설정한 폴더 공유는 그대로 유지됩니다. 이 창을 닫아도 됩니다.')) + '</p></div>';
}

export async function askExit() {
  const ok = await confirmDialog(t('반드렐 종료'), esc(t('반드렐을 종료하시겠습니까?')) + '<br>' +
    esc(t('설정한 폴더 공유는 운영 체제가 계속 제공하므로 종료해도 다른 컴퓨터에서 계속 접속할 수 있습니다.')), t('종료'));
  if (!ok) return;
  try { await POST('/api/quit'); } catch (e) { /* the program may already be ending */ }
  try { window.close(); } catch (e) { /* a tab may refuse */ }
  setTimeout(() => showClosed(), 300);
}
