/* The explorer of this computer's folders, the frame of the shares screen: draws the explorer
   (address bar, command bar, left pane, list, detail pane, status bar), binds its controls and
   the screen's keys, and follows changes to the shares. Its parts: list.js (the listing, its
   order, selection, history and context menu), places.js (the address bar and the left pane of
   shares and places) and detail.js (the command bar, the detail pane and the status bar). */
import { dialogOpen } from '../../../core/dialogs.js';
import { $, loadingHTML } from '../../../core/dom.js';
import { t, esc } from '../../../core/i18n.js';
import { icon } from '../../../core/icons.js';
import { setView, setDocKeys } from '../../../core/router.js';
import { follow } from '../../../core/live.js';
import { S } from '../../../core/state.js';
import { infobar } from '../../../core/toasts.js';
import { startClients } from '../clients.js';
import { loadOverview, setSharesRedraw } from '../common.js';
import { bindSambaBar, sambaBarHTML, sambaStopped } from '../samba.js';
import { drawSide } from './detail.js';
import { drawList, entryByPath, exBack, exFwd, exList, exOn, exRefresh, exUp, L, listKeys, openCtx, openEntry, selectEntry } from './list.js';
import { editAddr } from './places.js';

export async function pageShares() {
  setView('', loadingHTML());
  let ov;
  try {
    ov = await loadOverview(true);
  } catch (e) {
    if (S.page !== 'shares') return;
    setView(t('내 폴더 공유'), infobar('err', '', esc(e.message)));
    return;
  }
  if (S.page !== 'shares') return;
  drawSharesShell(ov);
  exList(S.ex.path, { noHist: true, keepSel: true });
  startClients(() => { if (exOn() && !L.loading) drawSide(); });
  setDocKeys(sharesKeys);
  stopFollowingShares();
  // A shared folder deleted or renamed, or a share made elsewhere, shows without a click.
  S.sharesStop = follow(['shares'], () => { if (S.page === 'shares' && exOn()) exRefresh(); }, { quiet: false });
}

export function stopFollowingShares() {
  if (S.sharesStop) { S.sharesStop(); S.sharesStop = null; }
}

function drawSharesShell(ov) {
  let head = '<p class="view-sub">' + esc(t('공유할 폴더를 찾아 선택한 후 [공유]를 클릭하세요. 다른 컴퓨터(Windows, Mac, Linux)에서 이 폴더를 열 수 있게 됩니다.')) + '</p>';
  if (ov.error) head += infobar('warn', '', esc(ov.error));
  if (sambaStopped(ov)) head += '<div class="smbbar">' + sambaBarHTML() + '</div>';
  const k = (key) => ' (' + key + ')';
  head += '<div class="ex" id="ex">' +
    '<div class="ex-top">' +
    '<button type="button" class="btn subtle icon" id="exBack" title="' + esc(t('뒤로') + k('Alt+←')) + '">' + icon('left') + '</button>' +
    '<button type="button" class="btn subtle icon" id="exFwd" title="' + esc(t('앞으로') + k('Alt+→')) + '">' + icon('fwd') + '</button>' +
    '<button type="button" class="btn subtle icon" id="exUp" title="' + esc(t('상위 폴더로') + k('Alt+↑')) + '">' + icon('up') + '</button>' +
    '<button type="button" class="btn subtle icon" id="exRefresh" title="' + esc(t('새로 고침') + k('F5')) + '">' + icon('refresh') + '</button>' +
    '<div class="addr" id="exAddr" tabindex="0" role="group" aria-label="' + esc(t('주소')) + '" title="' + esc(t('클릭하면 주소를 직접 입력할 수 있습니다.') + k('Ctrl+L')) + '"></div>' +
    '<div class="search">' + icon('search') + '<input class="input" id="exSearch" type="search" placeholder="' + esc(t('현재 폴더에서 검색')) + '" spellcheck="false"></div>' +
    '</div>' +
    '<div class="ex-cmd" id="exCmd"></div>' +
    '<div class="ex-body"><div class="ex-left" id="exLeft"></div>' +
    '<div class="ex-mid"><div class="ex-cols" id="exCols"></div><div class="ex-list" id="exList" tabindex="0"></div></div>' +
    '<div class="ex-detail" id="exDetail"></div></div>' +
    '<div class="ex-status" id="exStatus"></div></div>';
  setView(t('내 폴더 공유'), head);
  document.getElementById('main').classList.add('explorer');
  bindSambaBar(document.getElementById('view'));

  $('#exBack').addEventListener('click', exBack);
  $('#exFwd').addEventListener('click', exFwd);
  $('#exUp').addEventListener('click', exUp);
  $('#exRefresh').addEventListener('click', exRefresh);
  const search = $('#exSearch');
  search.value = S.ex.filter;
  search.addEventListener('input', () => { S.ex.filter = search.value; drawList(); });
  const addr = $('#exAddr');
  addr.addEventListener('click', (e) => { if (!e.target.closest('.crumb') && !addr.classList.contains('editing')) editAddr(); });
  addr.addEventListener('keydown', (e) => {
    if (e.target === addr && (e.key === 'Enter' || e.key === ' ')) { e.preventDefault(); editAddr(); }
  });
  const list = $('#exList');
  list.addEventListener('click', (e) => {
    const row = e.target.closest('.ex-row');
    if (row) selectEntry(row.dataset.path);
    else selectEntry(null);
  });
  list.addEventListener('dblclick', (e) => {
    const row = e.target.closest('.ex-row');
    if (row) { const en = entryByPath(row.dataset.path); if (en) openEntry(en); }
  });
  list.addEventListener('keydown', listKeys);
  list.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    const row = e.target.closest('.ex-row');
    if (row) selectEntry(row.dataset.path); else selectEntry(null);
    openCtx(e.clientX, e.clientY, row ? entryByPath(row.dataset.path) : null);
  });
  $('#exCols').addEventListener('click', (e) => {
    const b = e.target.closest('button[data-sort]');
    if (!b || L.top) return;
    const key = b.dataset.sort;
    if (S.ex.sort === key) S.ex.asc = !S.ex.asc;
    else { S.ex.sort = key; S.ex.asc = key === 'name' || key === 'kind'; }
    drawList();
  });
}

function sharesKeys(e) {
  if (dialogOpen() || S.page !== 'shares') return;
  if (e.key === 'F5') { e.preventDefault(); exRefresh(); return; }
  if (((e.ctrlKey || e.metaKey) && (e.key === 'l' || e.key === 'L')) || (e.altKey && (e.key === 'd' || e.key === 'D')) || e.key === 'F4') {
    e.preventDefault();
    editAddr();
    return;
  }
  if (!e.altKey) return;
  if (e.key === 'ArrowLeft') { e.preventDefault(); exBack(); }
  else if (e.key === 'ArrowRight') { e.preventDefault(); exFwd(); }
  else if (e.key === 'ArrowUp') { e.preventDefault(); exUp(); }
}

// Redraws the screen after a change made in a dialog.
function redrawShares() {
  if (S.page !== 'shares') return undefined;
  return exOn() ? exRefresh() : pageShares();
}

setSharesRedraw(redrawShares);
