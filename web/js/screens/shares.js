/* The "Share my folders" screen: an explorer of this computer's folders (address bar, left
   pane of shares and places, sortable and searchable list, detail pane, status bar, keyboard
   and history, context menu), the computers connected right now (refreshed every 30 s while
   the screen shows), the connection instructions, and the share dialogs: the three-step share
   wizard, change settings, moved folder, access account and the in-page folder picker. */
import { S, isWin, isMac } from '../core/state.js';
import { t, N, esc, fmtNum, fmtSize, fmtDate } from '../core/i18n.js';
import { icon, art } from '../core/icons.js';
import { $, $$, loadingHTML, emptyHTML, choiceHTML, markChoices, pwField } from '../core/dom.js';
import { GET, POST } from '../core/request.js';
import { toast, infobar, copyText, bindCopy } from '../core/toasts.js';
import { dialog, alertDialog, confirmDialog, showDialogError, clearDialogError, dialogOpen, adminNote, resultToast } from '../core/dialogs.js';
import { contextMenu } from '../core/menu.js';
import { registerScreen, setView, setDocKeys } from '../core/router.js';

Object.assign(S, {
  ex: { path: '', back: [], fwd: [], sel: null, sort: 'name', asc: true, filter: '' },
  exPlaces: null,
  clients: null,
  clientTimer: 0,
});

const FILE_KINDS = {
  txt: N('텍스트 문서'), md: N('텍스트 문서'), log: N('텍스트 문서'),
  pdf: N('PDF 문서'), doc: N('Word 문서'), docx: N('Word 문서'), hwp: N('한글 문서'), hwpx: N('한글 문서'),
  xls: N('Excel 워크시트'), xlsx: N('Excel 워크시트'), csv: N('CSV 파일'),
  ppt: N('PowerPoint 프레젠테이션'), pptx: N('PowerPoint 프레젠테이션'),
  jpg: N('JPG 그림'), jpeg: N('JPG 그림'), png: N('PNG 그림'), gif: N('GIF 그림'), heic: N('HEIC 그림'),
  bmp: N('BMP 그림'), webp: N('WEBP 그림'),
  mp4: N('MP4 동영상'), mov: N('MOV 동영상'), avi: N('AVI 동영상'), mkv: N('MKV 동영상'),
  mp3: N('MP3 오디오'), wav: N('WAV 오디오'), m4a: N('M4A 오디오'), flac: N('FLAC 오디오'),
  zip: N('압축(ZIP) 파일'), '7z': N('7Z 압축 파일'), rar: N('RAR 압축 파일'),
  exe: N('응용 프로그램'), app: N('응용 프로그램'), msi: N('Windows Installer 패키지'),
  dmg: N('디스크 이미지'), iso: N('디스크 이미지'), lnk: N('바로 가기'),
};
const PLACE_ICONS = { desktop: 'desktop', documents: 'documents', downloads: 'downloads', pictures: 'pictures', music: 'music',
  videos: 'videos', home: 'home2', drive: 'drive', usb: 'usb', network: 'netdrive' };

function fileKind(name) {
  const i = name.lastIndexOf('.');
  if (i < 0) return t('파일');
  const ext = name.slice(i + 1).toLowerCase();
  if (FILE_KINDS[ext]) return t(FILE_KINDS[ext]);
  return t('{0} 파일', ext.toUpperCase());
}

function topLabel() { return isWin() ? t('내 PC') : isMac() ? t('내 Mac') : t('내 컴퓨터'); }
function openOutsideLabel() { return isWin() ? t('파일 탐색기에서 열기') : isMac() ? t('Finder에서 열기') : t('파일 관리자에서 열기'); }
function computerIcon() { return isMac() ? 'laptop' : 'computer'; }

function normPath(p) {
  let s = String(p || '');
  try { s = s.normalize('NFC'); } catch (e) { /* keep as is */ }
  if (isWin()) {
    s = s.replace(/\//g, '\\').toLowerCase();
    if (s.length > 3) s = s.replace(/\\+$/, '');
  } else if (s.length > 1) {
    s = s.replace(/\/+$/, '');
    if (s === '') s = '/';
  }
  return s;
}

function visibleShares(ov) {
  ov = ov || S.overview;
  return ov && Array.isArray(ov.shares) ? ov.shares.filter((s) => s && !s.special) : [];
}
function shareIndex() {
  const m = new Map();
  visibleShares().forEach((s) => { if (s.path) m.set(normPath(s.path), s); });
  return m;
}
function shareOf(path) { return path ? shareIndex().get(normPath(path)) || null : null; }

function mainAddress(ov) {
  const a = (ov && Array.isArray(ov.addresses)) ? ov.addresses : [];
  const phys = a.find((x) => x && !x.virtual);
  return phys ? phys.ip : (a[0] ? a[0].ip : '');
}

function proposeName(path) {
  let s = String(path || '').replace(/[\\/]+$/, '');
  s = s.split(/[\\/]/).pop() || '';
  s = s.replace(/[:$.]+$/, '');
  // "Bob's [Best] Mix" reads better as "Bob's Best Mix" than with underscores.
  return s.replace(/[\\/:*?"<>|[\]=;,+%#&]+/g, ' ').replace(/\s+/g, ' ').trim().replace(/[.$]+$/, '');
}

const BAD_NAME_CHARS = ['\\', '/', ':', '*', '?', '"', '<', '>', '|', '[', ']', '=', ';', ',', '+', '%', '#', '&'];
// The share-name rule of the page; throws the message the dialogs show.
function checkShareName(name) {
  const n = String(name || '').trim();
  if (!n) throw new Error(t('공유 이름을 입력하세요.'));
  if (BAD_NAME_CHARS.some((c) => n.includes(c))) throw new Error(t('공유 이름에는 다음 문자를 사용할 수 없습니다: {0}', BAD_NAME_CHARS.join(' ')));
  return n;
}

async function loadOverview(refresh) {
  const ov = await GET('/api/overview' + (refresh ? '?refresh=1' : ''));
  S.overview = ov;
  return ov;
}

/* ---------- connection instructions ---------- */

function connHost(ov) {
  const h = (ov && ov.host) || {};
  return mainAddress(ov) || h.netbiosName || h.computer || '';
}
function signIn(share, ov, hint) {
  const h = (ov && ov.host) || {};
  const guest = hint ? hint.access === 'guest' : !!share.guest;
  if (isWin()) {
    if (guest) return { user: t('암호 없이 [게스트]로 접속'), pass: '' };
    const acc = hint ? hint.access === 'account' : !!h.shareAccountExists;
    if (acc) return { user: (hint && hint.account) || h.shareAccount || '', pass: t('공유 전용 계정을 만들 때 입력한 암호') };
    return { user: h.userName || '', pass: h.microsoftAccount ? t('Microsoft 계정 암호(PIN 아님)') : t('Windows 로그인 암호') };
  }
  if (guest) return { user: t('암호 없이 [게스트]로 접속'), pass: '' };
  // The box names which password; the copied text says whose, since it is read elsewhere.
  return { user: h.userName || '', pass: isMac() ? t('내 Mac의 로그인 암호') : t('Samba 암호'),
    passNote: isMac() ? '' : t('{0} 계정의 Samba 암호 (이 컴퓨터에서 설정한 암호)', h.userName || '') };
}
function winAddr(host, name) { return '\\\\' + host + '\\' + name; }
function smbAddr(host, name) { return 'smb://' + host + '/' + name; }

// A read-only box with its copy button; the narrow detail pane shows the button as an icon.
function copyRow(value, compact) {
  const label = esc(t('복사'));
  // A read-only box that wraps, so that a long address stays readable whole in a narrow pane.
  return '<div class="copyrow' + (compact ? ' compact' : '') + '"><textarea class="input cp-val" readonly rows="1" spellcheck="false" aria-label="' +
    esc(t('주소')) + '">' + esc(value) + '</textarea>' +
    '<button type="button" class="btn" data-copy="' + esc(value) + '"' + (compact ? ' title="' + label + '" aria-label="' + label + '">' + icon('copy') : '>' + icon('copy') + label) + '</button></div>';
}

function macBarNeeded(ov, guest) {
  return isMac() && ov && ov.host && ov.host.windowsSharingOk === false && !guest;
}
function macBarHTML(ov, top) {
  const h = ov.host || {};
  const who = esc(h.userDisplay || h.userName || '');
  const buttons = [{ label: t('공유 설정 열기'), id: 'macOpen' }];
  if (!top) buttons.push({ label: t('설정 확인'), id: 'macCheck' });
  const title = top ? t('Windows 컴퓨터에서 접속하려면 설정이 하나 더 필요합니다.') : t('Windows에서 접속하려면 한 번만 설정하세요.');
  const text = top
    ? t('[시스템 설정 > 일반 > 공유]에서 [파일 공유] 오른쪽의 ⓘ 단추 → [옵션...] → [Windows 파일 공유] 목록에서 <b>{0}</b>을(를) 켜고 로그인 암호를 입력하세요. Mac·Linux에서만 접속한다면 필요하지 않습니다.', who)
    : t('[시스템 설정 > 일반 > 공유]에서 [파일 공유] 오른쪽의 ⓘ → [옵션...] → [Windows 파일 공유]에서 <b>{0}</b>을(를) 켜고 로그인 암호를 입력하세요.', who);
  return '<div class="macbar">' + infobar('warn', title, text, buttons) + '</div>';
}
function bindMacBar(root) {
  $$('[data-act="macOpen"]', root).forEach((b) => b.addEventListener('click', () => {
    POST('/api/system/settings', { panel: 'sharing' }).catch((e) => toast(e.message, 'err'));
  }));
  $$('[data-act="macCheck"]', root).forEach((b) => b.addEventListener('click', async () => {
    try {
      const ov = await GET('/api/overview');
      if (ov.host && ov.host.windowsSharingOk) {
        toast(t('설정되었습니다. 이제 Windows 컴퓨터에서 접속할 수 있습니다.'), 'ok');
        const bar = b.closest('.macbar');
        if (bar) bar.remove();
      } else {
        toast(t('아직 설정되지 않았습니다. [Windows 파일 공유]에서 계정을 켠 후 다시 확인하세요.'), 'warn');
      }
    } catch (e) { toast(e.message, 'err'); }
  }));
}

function connHTML(share, ov, hint) {
  const host = connHost(ov);
  const h = (ov && ov.host) || {};
  const w = winAddr(host, share.name), m = smbAddr(host, share.name);
  const si = signIn(share, ov, hint);
  const guest = hint ? hint.access === 'guest' : !!share.guest;
  const hasPass = !!si.pass;
  let html = '<div class="conn">' +
    '<div class="card solid"><h3>' + icon('computer', 'lg') + esc(t('Windows 컴퓨터에서')) + '</h3><ol>' +
    '<li>' + t('파일 탐색기를 열고 위쪽 <b>주소 표시줄</b>을 클릭합니다.') + '</li>' +
    '<li>' + esc(t('다음 주소를 입력하고 Enter 키를 누릅니다.')) + copyRow(w, true) + '</li>' +
    '<li>' + (hasPass ? t('<b>네트워크 자격 증명 입력</b> 창에 아래 사용자 이름과 암호를 입력하고 [자격 증명 기억]을 선택합니다.')
      : esc(t('폴더가 열립니다. Windows 10/11이 게스트 접속을 막아 사용자 이름과 암호를 묻는다면, 이 공유를 사용자 계정으로 접속하도록 바꾸세요.'))) + '</li>' +
    '</ol></div>' +
    '<div class="card solid"><h3>' + icon('laptop', 'lg') + esc(t('Mac에서')) + '</h3><ol>' +
    '<li>' + t('Finder 메뉴 막대에서 <b>이동 &gt; 서버에 연결</b>(<span class="kbd">⌘K</span>)을 클릭합니다.') + '</li>' +
    '<li>' + esc(t('다음 주소를 입력하고 [연결]을 클릭합니다.')) + copyRow(m, true) + '</li>' +
    '<li>' + esc(hasPass ? t('[등록된 사용자]를 선택하고 아래 이름과 암호를 입력합니다.') : t('[게스트]를 선택하고 [연결]을 클릭합니다.')) + '</li>' +
    '</ol></div>' +
    '<div class="card solid"><h3>' + icon('computer', 'lg') + esc(t('Linux에서')) + '</h3><ol>' +
    '<li>' + t('파일 관리자(GNOME 파일, Dolphin 등)에서 <span class="kbd">Ctrl+L</span>을 눌러 주소 입력란을 엽니다.') + '</li>' +
    '<li>' + esc(t('다음 주소를 입력하고 Enter 키를 누릅니다.')) + copyRow(m, true) + '</li>' +
    '<li>' + esc(hasPass ? t('사용자 이름과 암호를 묻는 창에 아래 이름과 암호를 입력합니다. 도메인(작업 그룹)은 그대로 둡니다.') : t('[익명]을 선택하고 [연결]을 클릭합니다.')) + '</li>' +
    '</ol></div></div>';
  html += '<dl class="signin"><dt>' + esc(t('사용자 이름')) + '</dt><dd class="si-user">' + esc(si.user) + '</dd>' +
    (hasPass ? '<dt>' + esc(t('암호')) + '</dt><dd class="si-pass">' + esc(si.pass) + '</dd>' : '') + '</dl>';
  if (macBarNeeded(ov, guest)) html += macBarHTML(ov, false);
  const addrs = (ov && Array.isArray(ov.addresses)) ? ov.addresses : [];
  if (addrs.length > 1 || h.netbiosName) {
    let note = t('IP 주소 대신 컴퓨터 이름({0})을 사용할 수도 있습니다.', h.netbiosName || h.computer || '');
    const others = addrs.filter((a) => a && !a.virtual && a.ip !== mainAddress(ov)).map((a) => a.ip);
    if (others.length) note += ' ' + t('다른 네트워크 주소: {0}', others.join(', '));
    html += '<p class="small muted">' + esc(note) + '</p>';
  }
  html += '<div class="copyall"><button type="button" class="btn primary conn-copyall">' + icon('copy') + esc(t('연결 정보 전체 복사')) + '</button>' +
    '<span class="small muted">' + esc(t('메신저 등으로 상대방에게 보낼 수 있습니다.')) + '</span></div>';
  return '<div class="conn-box">' + html + '</div>';
}
function bindConn(root, share, ov, hint) {
  bindCopy(root);
  bindMacBar(root);
  $$('.conn-copyall', root).forEach((b) => b.addEventListener('click', () => copyText(connText(share, ov, hint), t('연결 정보를 복사했습니다.'))));
}

function connText(share, ov, hint) {
  const h = (ov && ov.host) || {};
  const host = mainAddress(ov) || h.computer || '';
  const si = signIn(share, ov, hint);
  const lines = [
    t('[{0} 공유 폴더 연결 정보]', h.computer || ''),
    t('공유 이름: {0}', share.name),
    t('Windows: 파일 탐색기 주소 표시줄에 {0}', winAddr(host, share.name)),
    t('Mac: Finder > 이동 > 서버에 연결 > {0}', smbAddr(host, share.name)),
    t('Linux: 파일 관리자 주소 입력란(Ctrl+L)에 {0}', smbAddr(host, share.name)),
    t('사용자 이름') + ': ' + si.user,
  ];
  if (si.pass) lines.push(t('암호') + ': ' + (si.passNote || si.pass));
  return lines.join('\n');
}

async function connDialog(share) {
  if (!S.overview) {
    try { await loadOverview(false); } catch (e) { toast(e.message, 'err'); return; }
  }
  const ov = S.overview;
  dialog({
    wide: true, noFocus: true,
    title: t("'{0}'에 연결하는 방법", share.name),
    body: connHTML(share, ov, null),
    buttons: [{ label: t('닫기'), primary: true }],
    onOpen: (hd) => bindConn(hd.body, share, ov, null),
  });
}

/* ---------- the Samba server ---------- */

// On this platform the folders are served by Samba's smbd; without it no share can be made
// or reached, so the screen says so and offers to start it.
function sambaStopped(ov) {
  const h = (ov && ov.host) || {};
  return !isWin() && !isMac() && h.smbEnabled === false;
}
function sambaBarHTML() {
  return infobar('warn', t('Samba 파일 공유 서버가 꺼져 있습니다.'),
    esc(t('다른 컴퓨터가 이 컴퓨터의 공유 폴더를 열려면 Samba가 실행 중이어야 합니다. 지금 시작하고, 컴퓨터를 켤 때마다 자동으로 시작되게 할 수 있습니다.')),
    [{ label: t('Samba 시작'), primary: true, id: 'smbStart' }]);
}
function bindSambaBar(root, after) {
  $$('[data-act="smbStart"]', root).forEach((b) => b.addEventListener('click', async () => {
    if (await startSamba(b) && after) after();
  }));
}
// Starts Samba through the administrator prompt; true when it runs.
async function startSamba(btn) {
  const label = btn ? btn.textContent : '';
  if (btn) { btn.disabled = true; btn.innerHTML = '<span class="spinner"></span>' + esc(t('시작하는 중...')); }
  try {
    resultToast(await POST('/api/samba/start'));
  } catch (e) {
    toast(e.message, 'err');
    if (btn) { btn.disabled = false; btn.textContent = label; }
    return false;
  }
  if (S.overview && S.overview.host) S.overview.host.smbEnabled = true;
  refreshShares();
  return true;
}
// Before the wizard: a stopped server is started first, with the user's yes.
function askStartSamba() {
  return new Promise((resolve) => {
    let ok = false;
    dialog({
      title: t('Samba 파일 공유 서버가 꺼져 있습니다.'),
      noFocus: true,
      body: '<p>' + esc(t('폴더를 공유하려면 먼저 Samba 파일 공유 서버를 시작해야 합니다. 지금 시작할까요? 컴퓨터를 켤 때마다 자동으로 시작됩니다.')) + '</p>' + adminNote(),
      buttons: [
        {
          label: t('Samba 시작'), primary: true,
          action: async (hd) => {
            hd.busy(true, t('시작하는 중...'));
            const r = await POST('/api/samba/start');
            if (S.overview && S.overview.host) S.overview.host.smbEnabled = true;
            toast(r.message || t('Samba 파일 공유 서버를 시작했습니다.'), 'ok');
            ok = true;
          },
        },
        { label: t('취소') },
      ],
      onClose: () => resolve(ok),
    });
  });
}

/* ---------- the explorer ---------- */

const L = { items: [], top: true, listing: null, req: 0, more: 0, vis: [], loading: false, error: '' };

async function pageShares() {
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
  startClients();
  setDocKeys(sharesKeys);
}

function drawSharesShell(ov) {
  let head = '<p class="view-sub">' + esc(t('공유할 폴더를 찾아 선택한 후 [공유]를 클릭하세요. 다른 컴퓨터(Windows, Mac, Linux)에서 이 폴더를 열 수 있게 됩니다.')) + '</p>';
  if (ov.error) head += infobar('warn', '', esc(ov.error));
  if (sambaStopped(ov)) head += '<div class="smbbar">' + sambaBarHTML() + '</div>';
  if (isMac() && ov.host && ov.host.windowsSharingOk === false && visibleShares(ov).length) head += macBarHTML(ov, true);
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
  bindMacBar(document.getElementById('view'));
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

function exOn() { return S.page === 'shares' && !!document.getElementById('ex'); }
function entryByPath(p) { return L.items.find((x) => x.path === p) || null; }

async function exList(path, opt) {
  opt = opt || {};
  path = path || '';
  if (!opt.noHist && normPath(path) !== normPath(S.ex.path)) {
    S.ex.back.push(S.ex.path);
    S.ex.fwd = [];
  }
  const want = opt.select !== undefined ? opt.select : (opt.keepSel ? S.ex.sel : null);
  const prev = S.ex.path;
  S.ex.path = path;
  S.ex.sel = null;
  if (!opt.keepSearch && !opt.keepSel) {
    S.ex.filter = '';
    const sb = $('#exSearch');
    if (sb) sb.value = '';
  }
  const my = ++L.req;
  L.loading = true;
  const list = $('#exList');
  if (list) list.innerHTML = loadingHTML();
  let r;
  try {
    r = await GET('/api/fs/list?files=1&path=' + encodeURIComponent(path));
  } catch (e) {
    if (my !== L.req || !exOn()) return;
    L.loading = false;
    L.error = e.message;
    if (list) list.innerHTML = emptyHTML('error', esc(e.message));
    if (opt.typed) {
      // What the user typed stays, so one wrong letter is mended rather than retyped.
      toast(e.message, 'err');
      S.ex.path = prev;
      if (S.ex.back.length && normPath(S.ex.back[S.ex.back.length - 1]) === normPath(prev)) S.ex.back.pop();
      exList(prev, { noHist: true, keepSel: true });
      editAddr(opt.typed);
      return;
    }
    if (path) {
      toast(e.message, 'err');
      const back = S.ex.back.pop();
      if (!opt.histMove) {
        // Without an earlier folder (a folder removed while away) fall back to the top level,
        // never to the folder that just failed.
        let to = back !== undefined ? back : prev;
        if (normPath(to) === normPath(path)) to = '';
        exList(to, { noHist: true });
      }
    }
    return;
  }
  if (my !== L.req || !exOn()) return;
  L.loading = false;
  L.error = '';
  L.listing = r;
  S.ex.path = r.path || '';
  L.top = !S.ex.path;
  L.more = Number(r.more) || 0;
  if (L.top) {
    S.exPlaces = { places: r.places || [], drives: r.drives || [] };
    L.items = (r.places || []).map((p) => ({ name: p.name, path: p.path, dir: true, group: 'place', icon: p.icon }))
      .concat((r.drives || []).map((p) => ({ name: p.name, path: p.path, dir: true, group: 'drive', icon: p.icon })));
  } else {
    L.items = (r.items || []).map((x) => ({ name: x.name, path: x.path, dir: !!x.dir, size: x.size, mtime: x.mtime }));
  }
  if (want) {
    const n = normPath(want);
    const hit = L.items.find((x) => normPath(x.path) === n);
    if (hit) S.ex.sel = hit.path;
  }
  drawList();
  const sel = $('#exList .ex-row.sel');
  if (sel) sel.scrollIntoView({ block: 'nearest' });
}

function entryKind(en) {
  if (en.group === 'place') return t('시스템 폴더');
  if (en.group === 'drive') return en.icon === 'network' ? t('네트워크 드라이브') : en.icon === 'usb' ? t('이동식 디스크') : t('로컬 디스크');
  if (en.dir) return shareOf(en.path) ? t('공유 폴더') : isWin() ? t('파일 폴더') : t('폴더');
  return fileKind(en.name);
}
function entryArt(en) {
  if (en.group) {
    const ic = PLACE_ICONS[en.icon];
    if (ic) return icon(ic, 'lg');
    return art(shareOf(en.path) ? 'shared' : 'folder');
  }
  if (en.dir) return art(shareOf(en.path) ? 'shared' : 'folder');
  return art('file');
}

function visibleEntries() {
  const f = S.ex.filter.trim().toLowerCase();
  let v = f ? L.items.filter((x) => String(x.name).toLowerCase().includes(f)) : L.items.slice();
  if (L.top) return v;
  const coll = new Intl.Collator(S.locale, { numeric: true, sensitivity: 'base' });
  const dir = S.ex.asc ? 1 : -1;
  const key = S.ex.sort;
  v.sort((a, b) => {
    if (a.dir !== b.dir) return a.dir ? -1 : 1;
    let c = 0;
    if (key === 'mtime') c = (Number(a.mtime) || 0) - (Number(b.mtime) || 0);
    else if (key === 'size') c = (Number(a.size) || 0) - (Number(b.size) || 0);
    else if (key === 'kind') c = coll.compare(entryKind(a), entryKind(b));
    if (c === 0) c = coll.compare(a.name, b.name);
    return c * dir;
  });
  return v;
}

function drawList() {
  if (!exOn()) return;
  const cols = [['name', t('이름'), 'c-name'], ['mtime', t('수정한 날짜'), 'c-date'], ['kind', t('유형'), 'c-kind'], ['size', t('크기'), 'c-size']];
  $('#exCols').innerHTML = cols.map(([k, label, cls]) => {
    const on = !L.top && S.ex.sort === k;
    return '<button type="button" class="' + cls + (on ? ' on' : '') + '" data-sort="' + k + '"' + (L.top ? ' disabled' : '') + '>' +
      esc(label) + (on ? ' ' + (S.ex.asc ? '▲' : '▼') : '') + '</button>';
  }).join('');
  const vis = visibleEntries();
  L.vis = vis;
  if (S.ex.sel && !vis.some((x) => x.path === S.ex.sel)) S.ex.sel = null;
  let html = '';
  let group = '';
  vis.forEach((en) => {
    if (L.top && en.group !== group) {
      group = en.group;
      html += '<div class="ex-group">' + esc(group === 'place' ? t('폴더') : t('장치 및 드라이브')) + '</div>';
    }
    const sh = en.dir ? shareOf(en.path) : null;
    html += '<div class="ex-row' + (en.path === S.ex.sel ? ' sel' : '') + '" data-path="' + esc(en.path) + '" title="' + esc(en.path) + '">' +
      '<div class="c-name">' + entryArt(en) + '<span class="nm">' + esc(en.name) + '</span>' +
      (sh ? '<span class="pill blue" title="' + esc(t('공유 이름: {0}', sh.name)) + '">' + esc(t('공유 중')) + '</span>' : '') + '</div>' +
      '<div class="c-date">' + esc(fmtDate(en.mtime)) + '</div><div class="c-kind">' + esc(entryKind(en)) + '</div>' +
      '<div class="c-size">' + (en.dir || en.group ? '' : esc(fmtSize(en.size))) + '</div></div>';
  });
  if (!vis.length) html = emptyHTML(S.ex.filter.trim() ? 'search' : 'folder', esc(S.ex.filter.trim() ? t('검색 결과가 없습니다.') : t('이 폴더는 비어 있습니다.')));
  if (L.more > 0) html += '<div class="ex-more">' + esc(t('항목이 너무 많아 {0}개는 표시하지 않았습니다. {1}를 이용하세요.', fmtNum(L.more), openOutsideLabel())) + '</div>';
  $('#exList').innerHTML = html;
  drawAddr();
  drawLeft();
  drawSide();
}

// The parts that depend on the selection and the overview, not on the listing.
function drawSide() {
  if (!exOn()) return;
  drawCmd();
  drawDetail();
  drawStatus();
  $('#exBack').disabled = !S.ex.back.length;
  $('#exFwd').disabled = !S.ex.fwd.length;
  $('#exUp').disabled = L.top;
}

function selectEntry(path) {
  S.ex.sel = path || null;
  $$('#exList .ex-row').forEach((r) => r.classList.toggle('sel', r.dataset.path === S.ex.sel));
  drawSide();
}

function selected() { return S.ex.sel ? entryByPath(S.ex.sel) : null; }
// The folder the share commands act on: a selected folder, else the current folder.
function target() {
  const sel = selected();
  if (sel) return sel.dir ? { path: sel.path, name: sel.name, entry: sel, current: false } : null;
  if (L.top || !L.listing) return null;
  return { path: S.ex.path, name: L.listing.name || S.ex.path, entry: null, current: true };
}

function drawAddr() {
  const a = $('#exAddr');
  if (!a || a.classList.contains('editing')) return;
  const crumbs = [{ label: topLabel(), path: '', ic: computerIcon() }];
  const p = S.ex.path;
  if (p) {
    if (isWin()) {
      let root, rest;
      const unc = p.match(/^(\\\\[^\\]+\\[^\\]+)(.*)$/);
      if (unc) { root = unc[1]; rest = unc[2]; } else { root = p.slice(0, 2); rest = p.slice(2); }
      let acc = unc ? root : root + '\\';
      crumbs.push({ label: root, path: acc });
      rest.split('\\').filter(Boolean).forEach((seg) => { acc = acc.replace(/\\$/, '') + '\\' + seg; crumbs.push({ label: seg, path: acc }); });
    } else {
      crumbs.push({ label: isMac() ? 'Macintosh HD' : t('파일 시스템'), path: '/' });
      let acc = '';
      p.split('/').filter(Boolean).forEach((seg) => { acc += '/' + seg; crumbs.push({ label: seg, path: acc }); });
    }
  }
  a.innerHTML = '<div class="crumbs">' + crumbs.map((c, i) => (i ? '<span class="crumb-sep">' + icon('right') + '</span>' : '') +
    '<button type="button" class="crumb" data-path="' + esc(c.path) + '">' + (c.ic ? icon(c.ic) : '') + '<span>' + esc(c.label) + '</span></button>').join('') + '</div>';
  $$('.crumb', a).forEach((b) => b.addEventListener('click', (e) => { e.stopPropagation(); exList(b.dataset.path); }));
  const cr = $('.crumbs', a);
  cr.scrollLeft = cr.scrollWidth;
}

// A typed address: "~" is the home folder, a name without a leading slash lies in the
// current folder.
function typedPath(v) {
  if (isWin()) return v;
  const places = (S.exPlaces && S.exPlaces.places) || [];
  const home = (places.find((x) => x.icon === 'home') || {}).path || '';
  if (home && (v === '~' || v.startsWith('~/'))) return home + v.slice(1);
  if (!v.startsWith('/') && S.ex.path) return S.ex.path.replace(/\/+$/, '') + '/' + v;
  return v;
}

function editAddr(value) {
  const a = $('#exAddr');
  a.classList.add('editing');
  a.innerHTML = '<input type="text" spellcheck="false" aria-label="' + esc(t('주소')) + '" placeholder="' +
    esc(isWin() ? t('예: C:\\Users\\사용자\\Documents') : t('예: /Users/사용자/Documents')) + '">';
  const inp = $('input', a);
  inp.value = value !== undefined ? value : S.ex.path;
  inp.focus();
  if (value === undefined) inp.select();
  let done = false;
  const finish = (go) => {
    if (done) return;
    done = true;
    const v = inp.value.trim();
    a.classList.remove('editing');
    drawAddr();
    if (go && v) exList(typedPath(v), { typed: v });
  };
  inp.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); finish(true); } else if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); finish(false); }
  });
  inp.addEventListener('blur', () => finish(false));
}

function drawLeft() {
  const el = $('#exLeft');
  if (!el) return;
  const cur = normPath(S.ex.path);
  const on = (p) => (L.top ? false : normPath(p) === cur);
  let html = '<div class="ex-sec">' + esc(t('공유 중인 폴더')) + '</div>';
  const shares = visibleShares().filter((s) => s.path);
  if (!shares.length) html += '<div class="lp-none">' + esc(t('아직 없습니다.')) + '</div>';
  shares.forEach((s, i) => {
    html += '<button type="button" class="lp' + (s.missing ? ' missing' : '') + (on(s.path) && !s.missing ? ' on' : '') + '" data-share="' + i + '" title="' +
      esc(s.missing ? t('폴더를 찾을 수 없습니다: {0}', s.path) : s.path) + '">' + art('shared') + '<span class="nm">' + esc(s.name) + '</span>' +
      (s.missing ? '<span class="ic-err">' + icon('warn') + '</span>' : '') + '</button>';
  });
  const pl = S.exPlaces || { places: [], drives: [] };
  html += '<div class="ex-sec">' + esc(t('즐겨찾기')) + '</div>' +
    '<button type="button" class="lp' + (L.top ? ' on' : '') + '" data-path="">' + icon(computerIcon()) + '<span class="nm">' + esc(topLabel()) + '</span></button>';
  pl.places.forEach((p) => {
    html += '<button type="button" class="lp' + (on(p.path) ? ' on' : '') + '" data-path="' + esc(p.path) + '" title="' + esc(p.path) + '">' +
      icon(PLACE_ICONS[p.icon] || 'folder') + '<span class="nm">' + esc(p.name) + '</span></button>';
  });
  if (pl.drives.length) {
    html += '<div class="ex-sec">' + esc(t('장치 및 드라이브')) + '</div>';
    pl.drives.forEach((p) => {
      html += '<button type="button" class="lp' + (on(p.path) ? ' on' : '') + '" data-path="' + esc(p.path) + '" title="' + esc(p.path) + '">' +
        icon(PLACE_ICONS[p.icon] || 'folder') + '<span class="nm">' + esc(p.name) + '</span></button>';
    });
  }
  el.innerHTML = html;
  $$('.lp', el).forEach((b) => b.addEventListener('click', () => {
    if (b.dataset.share !== undefined) {
      const s = shares[Number(b.dataset.share)];
      if (s.missing) movedDialog(s); else exList(s.path);
      return;
    }
    exList(b.dataset.path);
  }));
}

function cmdBtn(id, label, ic, opts) {
  opts = opts || {};
  return '<button type="button" class="btn ' + (opts.primary ? 'primary' : 'subtle') + '" id="' + id + '"' + (opts.disabled ? ' disabled' : '') +
    (opts.title ? ' title="' + esc(opts.title) + '"' : '') + '>' + (ic ? icon(ic) : '') + esc(label) + '</button>';
}

function drawCmd() {
  const el = $('#exCmd');
  if (!el) return;
  const tg = target();
  const sh = tg ? shareOf(tg.path) : null;
  let html = cmdBtn('cmdNew', t('새 폴더'), 'newfolder', { disabled: L.top }) + '<span class="sep"></span>';
  if (sh) html += cmdBtn('cmdHow', t('연결 방법'), 'link', { primary: true }) + cmdBtn('cmdStop', t('공유 중지'), 'close');
  else html += cmdBtn('cmdShare', t('공유'), 'share', { primary: true, disabled: !tg });
  html += cmdBtn('cmdOpen', openOutsideLabel(), 'open', { disabled: L.top && !S.ex.sel }) + '<span class="grow"></span>' +
    cmdBtn('cmdAccount', t('접속 계정'), 'key');
  el.innerHTML = html;
  const on = (id, fn) => { const b = document.getElementById(id); if (b) b.addEventListener('click', fn); };
  on('cmdNew', newFolderDialog);
  on('cmdHow', () => connDialog(sh));
  on('cmdStop', () => stopShare(sh));
  on('cmdShare', () => { const x = target(); if (x) shareWizard(x.path); });
  on('cmdOpen', openOutside);
  on('cmdAccount', accountDialog);
}

function clientsHTML() {
  if (!S.clients) return '';
  if (!S.clients.length) return '<p class="small muted">' + esc(t('지금 연결된 컴퓨터가 없습니다.')) + '</p>';
  return '<ul class="clients">' + S.clients.map((c) => '<li>' + icon(c.os === 'macos' ? 'laptop' : 'computer', 'lg') + '<div><b>' + esc(c.name || c.ip) + '</b>' +
    (c.name ? '<div class="cl-ip">' + esc(c.ip) + '</div>' : '') + '</div></li>').join('') + '</ul>';
}

function drawDetail() {
  const el = $('#exDetail');
  if (!el) return;
  const ov = S.overview || {};
  const h = ov.host || {};
  const sel = selected();
  const tg = target();
  let html = '';
  if (sel && !sel.dir) {
    html = '<div class="dt-head">' + art('file').replace('class="art"', 'class="art art48"') + '<div><div class="dt-name">' + esc(sel.name) + '</div>' +
      '<div class="dt-sub">' + esc(fileKind(sel.name)) + '</div></div></div>' +
      '<dl class="dt-pairs"><dt>' + esc(t('크기')) + '</dt><dd>' + esc(fmtSize(sel.size)) + '</dd><dt>' + esc(t('수정한 날짜')) + '</dt><dd>' + esc(fmtDate(sel.mtime)) + '</dd></dl>' +
      '<p class="dt-note">' + esc(t('파일은 하나씩 공유할 수 없습니다. 이 파일이 들어 있는 폴더를 공유하면 다른 컴퓨터에서 이 파일도 열 수 있습니다.')) + '</p>' +
      '<div class="dt-btns"><button type="button" class="btn primary" id="dtShareCur">' + icon('share') + esc(t('현재 폴더 공유')) + '</button></div>';
  } else if (!tg) {
    const n = visibleShares().length;
    html = '<div class="dt-head"><div class="big">' + icon(computerIcon()) + '</div><div><div class="dt-name">' + esc(h.computer || (S.session && S.session.computer) || '') + '</div>' +
      '<div class="dt-sub">' + esc(h.osName || '') + '</div></div></div>' +
      '<dl class="dt-pairs"><dt>' + esc(t('IP 주소')) + '</dt><dd>' + esc(mainAddress(ov) || t('없음')) + '</dd>' +
      '<dt>' + esc(t('파일 공유')) + '</dt><dd>' + esc(h.smbEnabled ? t('켜짐') : t('꺼짐')) + '</dd>' +
      '<dt>' + esc(t('공유 중인 폴더')) + '</dt><dd>' + esc(t('{0}개', fmtNum(n))) + '</dd></dl>' +
      (n ? '<div class="dt-btns"><button type="button" class="btn" id="dtCopyAll">' + icon('copy') + esc(t('모든 공유 폴더의 접속 방법 복사')) + '</button></div>' : '') +
      (S.clients ? '<div class="dt-label">' + esc(t('지금 연결된 컴퓨터')) + '</div>' + clientsHTML() : '') +
      '<div class="guide"><b>' + esc(t('폴더를 공유하려면')) + '</b><ol><li>' + esc(t('왼쪽이나 가운데 목록에서 폴더를 찾아 엽니다.')) + '</li><li>' +
      esc(t('공유할 폴더를 클릭하여 선택합니다.')) + '</li><li>' + esc(t('[공유]를 클릭하고 안내에 따릅니다.')) + '</li></ol></div>';
  } else {
    const sh = shareOf(tg.path);
    const where = tg.current ? t('현재 폴더') : t('선택한 폴더');
    if (sh) {
      const host = connHost(ov);
      html = '<div class="dt-head">' + art('shared').replace('class="art"', 'class="art art48"') + '<div><div class="dt-name">' + esc(tg.name) + '</div>' +
        '<div class="dt-sub">' + esc(where) + '</div></div></div>' +
        '<div class="state on"><div class="st-title">' + icon('ok') + esc(t('공유 중입니다')) + '</div><div class="small">' + esc(t('공유 이름: {0}', sh.name)) + '</div></div>' +
        '<div class="dt-pills"><span class="pill">' + esc(sh.readOnly ? t('읽기 전용') : t('읽기 및 쓰기')) + '</span>' +
        (sh.guest ? '<span class="pill blue">' + esc(t('암호 없이 접속 허용')) + '</span>' : '') + '</div>' +
        '<div class="dt-label">' + esc(t('Windows 파일 탐색기 주소')) + '</div>' + copyRow(winAddr(host, sh.name), true) +
        '<div class="dt-label">' + esc(t('Mac Finder [서버에 연결] 주소')) + '</div>' + copyRow(smbAddr(host, sh.name), true) +
        '<div class="dt-btns"><button type="button" class="btn primary" id="dtCopyHow" title="' + esc(t('메신저 등으로 상대방에게 보낼 수 있습니다.')) + '">' + icon('copy') + esc(t('접속 방법 복사')) + '</button>' +
        '<button type="button" class="btn" id="dtHow">' + icon('link') + esc(t('연결 방법')) + '</button>' +
        '<button type="button" class="btn" id="dtEdit" title="' + esc(t('공유 이름, 권한을 변경합니다. 공유를 중지하지 않아도 됩니다.')) + '">' + icon('edit') + esc(t('공유 설정 변경')) + '</button>' +
        '<button type="button" class="btn danger" id="dtStop">' + esc(t('공유 중지')) + '</button></div>' +
        '<div class="dt-path">' + esc(tg.path) + '</div>';
    } else {
      const en = tg.entry;
      const pic = en && en.group && PLACE_ICONS[en.icon] ? '<div class="big">' + icon(PLACE_ICONS[en.icon]) + '</div>' : art('folder').replace('class="art"', 'class="art art48"');
      const mt = en ? en.mtime : 0;
      html = '<div class="dt-head">' + pic + '<div><div class="dt-name">' + esc(tg.name) + '</div><div class="dt-sub">' + esc(where) + '</div></div></div>' +
        '<div class="state"><div class="st-title">' + esc(t('공유하지 않은 폴더입니다.')) + '</div></div>' +
        '<p class="dt-note">' + esc(isWin() || isMac() ? t('공유하면 같은 네트워크의 다른 컴퓨터(Windows, Mac, Linux)에서 이 폴더를 열 수 있습니다. 파일 공유 켜기, 방화벽, 계정 설정은 반드렐이 한 번에 처리합니다.')
          : t('공유하면 같은 네트워크의 다른 컴퓨터(Windows, Mac, Linux)에서 이 폴더를 열 수 있습니다. Samba 공유와 접속 암호, 필요한 폴더 권한은 반드렐이 안내에 따라 설정합니다.')) + '</p>' +
        '<div class="dt-btns"><button type="button" class="btn primary lg" id="dtShare">' + icon('share') + esc(t('이 폴더 공유하기')) + '</button></div>' +
        (mt ? '<dl class="dt-pairs"><dt>' + esc(t('수정한 날짜')) + '</dt><dd>' + esc(fmtDate(mt)) + '</dd></dl>' : '') +
        '<div class="dt-path">' + esc(tg.path) + '</div>';
    }
  }
  el.innerHTML = html;
  bindCopy(el);
  const on = (id, fn) => { const b = document.getElementById(id); if (b) b.addEventListener('click', fn); };
  const sh = tg ? shareOf(tg.path) : null;
  on('dtShareCur', () => { if (!L.top) shareWizard(S.ex.path); });
  on('dtCopyAll', copyAllShares);
  on('dtShare', () => shareWizard(tg.path));
  on('dtCopyHow', () => copyText(connText(sh, S.overview, null), t('접속 방법을 복사했습니다. 메신저 등에 붙여넣어 상대방에게 보내세요.')));
  on('dtHow', () => connDialog(sh));
  on('dtEdit', () => editDialog(sh));
  on('dtStop', () => stopShare(sh));
}

function drawStatus() {
  const el = $('#exStatus');
  if (!el) return;
  const ov = S.overview || {};
  const h = ov.host || {};
  const ip = mainAddress(ov);
  let html = '<span>' + esc(L.vis.length === 1 ? t('항목 1개') : t('항목 {0}개', fmtNum(L.vis.length))) + '</span>';
  if (S.ex.sel) html += '<span>' + esc(t('1개 항목 선택함')) + '</span>';
  html += '<span class="grow"></span>';
  if (S.clients) html += '<button type="button" class="link" id="stClients" title="' + esc(t('지금 내 공유 폴더에 연결된 컴퓨터를 봅니다.')) + '">' + esc(t('연결된 컴퓨터 {0}대', fmtNum(S.clients.length))) + '</button>';
  html += h.smbEnabled ? '<span class="st-ok">' + icon('check') + esc(t('파일 공유 켜짐')) + '</span>' : '<span>' + esc(t('파일 공유 꺼짐')) + '</span>';
  html += '<span>' + esc(ip ? t('IP 주소 {0}', ip) : t('네트워크에 연결되어 있지 않음')) + '</span>';
  el.innerHTML = html;
  const b = $('#stClients', el);
  if (b) b.addEventListener('click', clientsDialog);
}

function clientsDialog() {
  alertDialog(t('지금 연결된 컴퓨터'), esc(t('내 공유 폴더에 연결되어 있는 컴퓨터입니다.')) + '</p>' + clientsHTML() +
    '<p class="small muted">' + esc(t('상대 컴퓨터는 파일을 다 닫은 뒤에도 몇 분 동안 연결을 유지할 수 있습니다. 어느 폴더를 열었는지는 표시되지 않습니다.')));
}

function copyAllShares() {
  const list = visibleShares().filter((s) => s.type !== 'printer');
  copyText(list.map((s) => connText(s, S.overview, null)).join('\n\n'),
    t('공유 폴더 {0}개의 접속 방법을 복사했습니다. 메신저 등에 붙여넣어 상대방에게 보내세요.', fmtNum(list.length)));
}

function openEntry(en) {
  if (en.dir) { exList(en.path); return; }
  POST('/api/open', { path: en.path }).catch((e) => toast(e.message, 'err'));
}
function openOutside() {
  const sel = selected();
  const p = sel && sel.dir ? sel.path : S.ex.path;
  if (!p) return;
  POST('/api/open', { path: p }).catch((e) => toast(e.message, 'err'));
}

function exBack() {
  if (!S.ex.back.length) return;
  const left = S.ex.path;
  S.ex.fwd.push(left);
  exList(S.ex.back.pop(), { noHist: true, select: left, histMove: true });
}
function exFwd() {
  if (!S.ex.fwd.length) return;
  S.ex.back.push(S.ex.path);
  exList(S.ex.fwd.pop(), { noHist: true, histMove: true });
}
function exUp() {
  if (L.top) return;
  const left = S.ex.path;
  const parent = L.listing && L.listing.parent ? L.listing.parent : '';
  exList(parent, { select: left });
}
async function exRefresh() {
  try {
    await loadOverview(true);
  } catch (e) { toast(e.message, 'err'); }
  if (!exOn()) return;
  const bar = document.querySelector('.smbbar');
  if (bar && !sambaStopped(S.overview)) bar.remove();
  exList(S.ex.path, { noHist: true, keepSel: true, keepSearch: true });
}
// Refreshes the shares screen after a change made in a dialog.
function refreshShares() { if (S.page === 'shares') { if (exOn()) exRefresh(); else pageShares(); } }

function listKeys(e) {
  if (e.altKey || e.ctrlKey || e.metaKey) return;
  const vis = L.vis;
  const i = vis.findIndex((x) => x.path === S.ex.sel);
  if (e.key === 'ArrowDown') {
    e.preventDefault();
    if (vis.length) selectEntry(vis[Math.min(i + 1, vis.length - 1)].path);
  } else if (e.key === 'ArrowUp') {
    e.preventDefault();
    if (vis.length) selectEntry(vis[i <= 0 ? 0 : i - 1].path);
  } else if (e.key === 'Enter') {
    e.preventDefault();
    const en = selected();
    if (en) openEntry(en);
    return;
  } else if (e.key === 'Backspace') {
    e.preventDefault();
    exUp();
    return;
  } else if (e.key === 'ContextMenu' || (e.shiftKey && e.key === 'F10')) {
    e.preventDefault();
    const row = $('#exList .ex-row.sel');
    const r = (row || $('#exList')).getBoundingClientRect();
    openCtx(r.left + 24, r.top + (row ? r.height : 24), selected());
    return;
  } else return;
  const r = $('#exList .ex-row.sel');
  if (r) r.scrollIntoView({ block: 'nearest' });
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

/* ---------- context menu ---------- */

function openCtx(x, y, en) {
  const items = [];
  const tg = target();
  const sh = tg ? shareOf(tg.path) : null;
  if (en) items.push([t('열기'), en.dir ? 'folder' : 'open', () => openEntry(en)]);
  if (tg && !sh) {
    if (en && en.dir) items.push([t('이 폴더 공유'), 'share', () => shareWizard(tg.path)]);
    else if (!en) items.push([t('현재 폴더 공유'), 'share', () => shareWizard(tg.path)]);
  }
  if (sh) {
    items.push([t('연결 방법'), 'link', () => connDialog(sh)]);
    items.push([t('공유 설정 변경'), 'edit', () => editDialog(sh)]);
    items.push([t('공유 중지'), 'close', () => stopShare(sh)]);
  }
  if (en && !en.dir && !L.top) items.push([t('현재 폴더 공유'), 'share', () => shareWizard(S.ex.path)]);
  if (en || !L.top) items.push([openOutsideLabel(), 'open', () => { if (en && !en.dir) POST('/api/open', { path: S.ex.path }).catch((e) => toast(e.message, 'err')); else openOutside(); }]);
  if (!en && !L.top) items.push([t('새 폴더'), 'newfolder', newFolderDialog]);
  items.push(null);
  items.push([t('새로 고침'), 'refresh', exRefresh]);
  contextMenu(x, y, items);
}

/* ---------- connected computers ---------- */

function startClients() {
  if (S.clientTimer) clearInterval(S.clientTimer);
  loadClients();
  const timer = setInterval(() => {
    if (S.page !== 'shares') { clearInterval(timer); if (S.clientTimer === timer) S.clientTimer = 0; return; }
    loadClients();
  }, 30000);
  S.clientTimer = timer;
}
async function loadClients() {
  try {
    const r = await GET('/api/shares/clients');
    S.clients = Array.isArray(r.clients) ? r.clients : [];
  } catch (e) {
    S.clients = null;
  }
  if (exOn() && !dialogOpen() && !L.loading) drawSide();
}

/* ---------- actions ---------- */

async function stopShare(sh) {
  if (!sh) return;
  const ok = await confirmDialog(t('공유 중지'), esc(t("'{0}' 공유를 중지하시겠습니까?", sh.name)) + '<br>' +
    esc(t('다른 컴퓨터에서 더 이상 이 폴더에 연결할 수 없습니다. 폴더와 파일은 삭제되지 않습니다.')) + adminNote(), t('공유 중지'), true);
  if (!ok) return;
  try {
    resultToast(await POST('/api/shares/remove', { name: sh.name }));
  } catch (e) { toast(e.message, 'err'); return; }
  refreshShares();
}

function newFolderDialog() {
  if (L.top) return;
  const base = S.ex.path;
  dialog({
    title: t('새 폴더'),
    body: '<div class="field"><label for="nfName">' + esc(t('폴더 이름')) + '</label><input class="input" id="nfName" maxlength="120" value="' + esc(t('새 폴더')) + '"></div>',
    onOpen: (hd) => setTimeout(() => { const i = $('#nfName', hd.body); if (i) i.select(); }, 40),
    buttons: [
      {
        label: t('만들기'), primary: true,
        action: async (hd) => {
          const name = $('#nfName', hd.body).value.trim();
          if (!name) throw new Error(t('폴더 이름을 입력하세요.'));
          hd.busy(true);
          const r = await POST('/api/fs/mkdir', { path: base, name });
          if (exOn()) exList(S.ex.path, { noHist: true, select: r.path, keepSearch: true });
        },
      },
      { label: t('취소') },
    ],
  });
}

/* ======================================================================
   Share dialogs: wizard, change settings, moved folder, account, picker
   ====================================================================== */

let WIZ = null;

async function shareWizard(path) {
  if (WIZ) return;
  WIZ = { step: 1 };
  if (!S.overview) {
    try { await loadOverview(false); } catch (e) { WIZ = null; toast(e.message, 'err'); return; }
  }
  if (sambaStopped(S.overview)) {
    const started = await askStartSamba();
    if (!started) { WIZ = null; return; }
    refreshShares();
  }
  const ov = S.overview || {};
  const h = ov.host || {};
  const W = WIZ;
  Object.assign(W, {
    step: 1, path: '', name: '', nameTouched: false, readOnly: false,
    access: isWin() ? 'account' : 'mine', account: h.shareAccount || 'share', password: '', password2: '',
    smbPw: '', smbPw2: '', fixPerms: false, check: null,
  });
  if (path) { W.path = path; W.name = proposeName(path); W.step = 2; }
  // However the wizard closes (Done, Escape, the close of a screen change), a share it made
  // shows at once.
  const hd = dialog({ wide: true, onClose: () => { if (WIZ === W) WIZ = null; if (W.res) refreshShares(); } });
  hd.el.querySelector('.dlg').classList.add('wizard');
  W.hd = hd;
  if (W.step === 2) await wizOwner(W);
  wizDraw(W);
}

// Samba lets each user share only folders of their own: said when the folder is chosen,
// not after the last step.
async function wizOwner(W) {
  W.check = null;
  try {
    W.check = await POST('/api/shares/check', { path: W.path, readOnly: W.readOnly, access: 'mine' });
  } catch (e) { W.check = null; }
}

function wizStrip(step) {
  const names = [t('폴더'), t('공유 방법'), t('설정 검토'), t('완료')];
  return '<div class="steps">' + names.map((n, i) => {
    const k = i + 1;
    const cls = k < step ? 'done' : k === step ? (step === 4 ? 'done cur' : 'cur') : '';
    return (i ? '<span class="step-line"></span>' : '') + '<span class="step ' + cls + '"><span class="num">' + (k < step || step === 4 ? icon('check') : k) + '</span><span class="lbl">' + esc(n) + '</span></span>';
  }).join('') + '</div>';
}

function wizDraw(W) {
  const hd = W.hd;
  const h = (S.overview && S.overview.host) || {};
  const titles = { 1: t('1단계: 공유할 폴더 선택'), 2: t('2단계: 공유 방법 선택'), 3: t('3단계: 설정 검토'), 4: t('공유가 완료되었습니다') };
  hd.setTitle(titles[W.step]);
  clearDialogError(hd);
  const back = { label: t('< 뒤로'), left: true, action: () => { W.step--; wizDraw(W); return false; } };
  const cancel = { label: t('취소') };
  let body = wizStrip(W.step);
  if (W.step === 1) {
    body += '<p>' + esc(t('다른 컴퓨터와 함께 사용할 폴더를 선택하세요.')) + '</p>' +
      '<button type="button" class="btn primary lg" id="wzPick">' + icon('folder') + esc(t('폴더 선택...')) + '</button>' +
      '<div class="pickbox" id="wzBox"></div>' +
      '<button type="button" class="link" id="wzList">' + esc(t('목록에서 직접 선택')) + '</button><div id="wzPicker"></div>';
    hd.body.innerHTML = body;
    const box = $('#wzBox', hd.body);
    const drawBox = () => {
      box.innerHTML = W.path ? art('folder') + '<span class="mono">' + esc(W.path) + '</span>' : '<span class="muted">' + esc(t('선택한 폴더가 없습니다.')) + '</span>';
    };
    const choose = (p) => { W.path = p; if (!W.nameTouched) W.name = proposeName(p); drawBox(); clearDialogError(hd); };
    const showPicker = () => folderPicker($('#wzPicker', hd.body), W.path || S.ex.path || '', choose);
    drawBox();
    $('#wzList', hd.body).addEventListener('click', showPicker);
    $('#wzPick', hd.body).addEventListener('click', async (e) => {
      const b = e.currentTarget;
      b.disabled = true;
      box.innerHTML = '<span class="spinner"></span><span class="muted">' + esc(t('폴더 선택 창에서 폴더를 선택하세요. 창이 보이지 않으면 작업 표시줄(Dock)을 확인하세요.')) + '</span>';
      try {
        const r = await POST('/api/fs/pick');
        if (r.path) choose(r.path); else drawBox();
      } catch (err) {
        box.innerHTML = '<span class="muted">' + esc(err.message) + '</span>';
        showPicker();
      }
      b.disabled = false;
    });
    hd.setButtons([
      {
        label: t('다음 >'), primary: true,
        action: async () => {
          if (!W.path) throw new Error(t('공유할 폴더를 선택하세요.'));
          hd.busy(true);
          await wizOwner(W);
          W.step = 2;
          wizDraw(W);
          return false;
        },
      },
      cancel,
    ]);
  } else if (W.step === 2) {
    if (W.check && W.check.notMine) body += infobar('warn', t('다른 사용자의 폴더입니다.'), esc(W.check.notMine));
    body += '<div class="field"><label for="wzName">' + esc(t('공유 이름')) + '</label><input class="input" id="wzName" maxlength="80" spellcheck="false" value="' + esc(W.name) + '" aria-describedby="wzNameErr">' +
      '<div class="field-err" id="wzNameErr" role="alert"></div>' +
      '<div class="hint">' + esc(t('다른 컴퓨터에서 이 이름으로 폴더를 찾습니다. 짧고 알아보기 쉬운 이름을 권장합니다.')) + '</div></div>' +
      '<div class="field"><div class="field-label">' + esc(t('다른 컴퓨터에서 할 수 있는 작업')) + '</div>' +
      choiceHTML('wzRO', 'rw', !W.readOnly, t('읽기 및 쓰기'), t('파일을 열고, 추가하고, 변경하고, 삭제할 수 있습니다.')) +
      choiceHTML('wzRO', 'ro', W.readOnly, t('읽기 전용'), t('파일을 열거나 복사할 수만 있습니다.')) + '</div>' +
      '<div class="field"><div class="field-label">' + esc(t('다른 컴퓨터에서 접속하는 방법')) + '</div>';
    if (isWin()) {
      const exists = !!h.shareAccountExists;
      const inner = exists
        ? '<p class="small">' + t('기존 공유 전용 계정 <b>{0}</b>을(를) 사용합니다. 암호를 바꾸려면 새 암호를 입력하고, 그대로 두려면 비워 두세요.', esc(h.shareAccount || '')) + '</p>' +
          pwField('wzPw', t('새 암호(선택)'), W.password) + pwField('wzPw2', t('암호 확인'), W.password2)
        : '<div class="field"><label for="wzAcc">' + esc(t('사용자 이름')) + '</label><input class="input" id="wzAcc" maxlength="20" spellcheck="false" value="' + esc(W.account) + '"></div>' +
          pwField('wzPw', t('암호'), W.password) + pwField('wzPw2', t('암호 확인'), W.password2) +
          '<div class="hint">' + esc(t('다른 컴퓨터에서 이 사용자 이름과 암호를 입력하여 접속합니다. 잊지 않도록 기록해 두세요.')) + '</div>';
      body += choiceHTML('wzAccess', 'account', W.access === 'account', t('공유 전용 계정 사용 (권장)'),
        t('다른 컴퓨터에서 접속할 때만 쓰는 계정을 만듭니다. 내 컴퓨터의 로그인 화면에는 표시되지 않습니다. Microsoft 계정이나 PIN 때문에 접속이 안 되는 문제를 피할 수 있습니다.')) +
        '<div class="indent' + (W.access === 'account' ? '' : ' off') + '" id="wzAccBox">' + inner + '</div>' +
        choiceHTML('wzAccess', 'mine', W.access === 'mine', t('내 Windows 계정 사용'), h.microsoftAccount
          ? t('접속할 때 Microsoft 계정 이메일({0})과 Microsoft 계정 암호를 입력합니다. PIN은 사용할 수 없습니다.', h.userName || '')
          : t('접속할 때 사용자 이름({0})과 Windows 로그인 암호를 입력합니다. 암호가 없는 계정은 사용할 수 없습니다.', h.userName || ''));
    } else {
      body += choiceHTML('wzAccess', 'mine', W.access !== 'guest', isMac() ? t('내 Mac의 사용자 계정으로 접속 (권장)') : t('내 컴퓨터의 사용자 계정으로 접속 (권장)'),
        isMac() ? t('다른 컴퓨터에서 사용자 이름 <b>{0}</b>과(와) 내 Mac의 로그인 암호를 입력하여 접속합니다.', esc(h.userName || ''))
          : t('다른 컴퓨터에서 사용자 이름 <b>{0}</b>과(와) Samba 암호를 입력하여 접속합니다.', esc(h.userName || '')), true);
      if (!isMac() && h.sambaPassword !== true) {
        const known = h.sambaPassword === false;
        body += '<div class="indent' + (W.access !== 'guest' ? '' : ' off') + '" id="wzAccBox"><p class="small">' +
          esc(known ? t('{0} 계정에는 아직 Samba 암호가 없습니다. 다른 컴퓨터에서 접속할 때 입력할 암호를 정하세요.', h.userName || '')
            : t('다른 컴퓨터에서 접속할 때 입력할 Samba 암호를 정하세요. 이미 Samba 암호를 설정했다면 비워 두어도 됩니다.')) + '</p>' +
          pwField('wzSmbPw', t('Samba 암호'), W.smbPw) + '<div class="field-err" id="wzSmbPwErr" role="alert"></div>' +
          pwField('wzSmbPw2', t('암호 확인'), W.smbPw2) + '<div class="field-err" id="wzSmbPw2Err" role="alert"></div>' + '</div>';
      }
      body += choiceHTML('wzAccess', 'guest', W.access === 'guest', t('암호 없이 접속 허용(게스트)'),
          t('Mac, 휴대폰, 오래된 Windows는 암호 없이 접속할 수 있습니다. 최신 Windows 10/11은 보안 정책 때문에 게스트 접속을 차단하므로 계정으로 접속해야 합니다.'));
    }
    body += '</div>';
    hd.body.innerHTML = body;
    const nm = $('#wzName', hd.body);
    nm.addEventListener('input', () => { W.name = nm.value; W.nameTouched = true; });
    $$('input[name="wzRO"]', hd.body).forEach((r) => r.addEventListener('change', () => { W.readOnly = r.value === 'ro'; markChoices(hd.body); }));
    $$('input[name="wzAccess"]', hd.body).forEach((r) => r.addEventListener('change', () => {
      W.access = r.value;
      markChoices(hd.body);
      const box = $('#wzAccBox', hd.body);
      const want = isWin() ? 'account' : 'mine';
      if (box) { box.classList.toggle('off', W.access !== want); box.inert = W.access !== want; }
    }));
    const box = $('#wzAccBox', hd.body);
    if (box) box.inert = W.access !== (isWin() ? 'account' : 'mine');
    const bindIn = (id, key) => { const i = $('#' + id, hd.body); if (i) i.addEventListener('input', () => { W[key] = i.value; }); };
    bindIn('wzAcc', 'account'); bindIn('wzPw', 'password'); bindIn('wzPw2', 'password2');
    bindIn('wzSmbPw', 'smbPw'); bindIn('wzSmbPw2', 'smbPw2');
    hd.setButtons([
      back,
      {
        label: t('다음 >'), primary: true,
        action: async () => {
          try {
            wizCheck2(W, h);
          } catch (e) {
            if (e.field) { fieldError(hd, e.field, e.message); return false; }
            throw e;
          }
          hd.busy(true);
          W.check = await POST('/api/shares/check', { path: W.path, readOnly: W.readOnly, access: W.access });
          W.step = 3;
          wizDraw(W);
          return false;
        },
      },
      cancel,
    ]);
  } else if (W.step === 3) {
    const accessText = W.access === 'account' ? t('공유 전용 계정({0})', W.account) : W.access === 'guest' ? t('암호 없이(게스트)')
      : isWin() ? t('내 Windows 계정({0})', h.userName || '') : t('내 컴퓨터의 사용자 계정({0})', h.userName || '');
    const checks = [];
    if (isWin()) {
      if (h.networkPublic) checks.push(t('네트워크를 [개인 네트워크]로 변경합니다. (공용 네트워크에서는 공유가 차단됩니다.)'));
      checks.push(t('파일 및 프린터 공유와 네트워크 검색을 켭니다.'));
      if (W.access === 'account') {
        if (h.shareAccountExists) checks.push(W.password ? t("공유 전용 계정 '{0}'의 암호를 변경합니다.", W.account) : t("공유 전용 계정 '{0}'을(를) 사용합니다.", W.account));
        else checks.push(t("공유 전용 계정 '{0}'을(를) 만듭니다.", W.account));
      }
    } else if (isMac()) {
      if (h.smbEnabled === false) checks.push(t('[파일 공유]를 켭니다.'));
      if (W.access === 'guest') checks.push(t('게스트(암호 없는) 접속을 허용합니다.'));
    }
    if (!isWin() && !isMac() && W.access === 'mine' && W.smbPw) checks.push(t("'{0}' 계정의 Samba 암호를 설정합니다.", h.userName || ''));
    const folderName = folderBase(W.path);
    checks.push(W.readOnly ? t("'{0}' 폴더를 '{1}'(이)라는 이름으로 읽기 전용 공유합니다.", folderName, W.name.trim())
      : t("'{0}' 폴더를 '{1}'(이)라는 이름으로 읽기 및 쓰기 공유합니다.", folderName, W.name.trim()));
    body += '<p>' + esc(t('다음 설정을 적용합니다. 내용이 맞으면 [공유 시작]을 클릭하세요.')) + '</p>' +
      '<div class="card solid"><dl class="review"><dt>' + esc(t('폴더')) + '</dt><dd id="rvPath">' + esc(W.path) + '</dd>' +
      '<dt>' + esc(t('공유 이름')) + '</dt><dd id="rvName">' + esc(W.name.trim()) + '</dd>' +
      '<dt>' + esc(t('권한')) + '</dt><dd>' + esc(W.readOnly ? t('읽기 전용') : t('읽기 및 쓰기')) + '</dd>' +
      '<dt>' + esc(t('접속 방법')) + '</dt><dd>' + esc(accessText) + '</dd></dl></div>' +
      '<div class="sec-title">' + esc(t('변경되는 설정')) + '</div><ul class="checks">' + checks.map((c) => '<li>' + icon('check') + '<span>' + esc(c) + '</span></li>').join('') + '</ul>' +
      permsHTML(W) + adminNote() + '<div id="wzWorking"></div>';
    hd.body.innerHTML = body;
    const fix = $('#wzFix', hd.body);
    if (fix) fix.addEventListener('change', () => { W.fixPerms = fix.checked; });
    hd.setButtons([
      back,
      { label: t('공유 시작'), primary: true, action: () => wizStart(W) },
      cancel,
    ]);
  } else {
    const r = W.res;
    const share = { name: r.name || W.name.trim(), path: r.path || W.path, readOnly: W.readOnly, guest: r.access === 'guest' || W.access === 'guest' };
    const ov = { host: r.host || (S.overview && S.overview.host) || {}, addresses: r.addresses || [] };
    const hint = { access: r.access || W.access, account: r.account || W.account };
    body += infobar('ok', '', esc(t("'{0}' 폴더를 공유했습니다.", share.name)));
    if (r.guestLimits) body += infobar('warn', t('게스트가 할 수 있는 작업'), esc(r.guestLimits));
    if (r.manual) body += '<div class="wz-manual">' + infobar('warn', t('추가 작업 필요'), esc(typeof r.manual === 'string' ? r.manual : (r.message || ''))) + '</div>';
    if (Array.isArray(r.steps) && r.steps.length) body += '<ul class="checks small">' + r.steps.map((s) => '<li>' + icon('check') + '<span>' + esc(s) + '</span></li>').join('') + '</ul>';
    body += '<div class="sec-title">' + esc(t('다른 컴퓨터에서 연결하는 방법')) + '</div>' + connHTML(share, ov, hint);
    hd.body.innerHTML = body;
    bindConn(hd.body, share, ov, hint);
    hd.setButtons([{ label: t('완료'), primary: true }]);
    hd.body.scrollTop = 0;
  }
  wizFocus(hd, W.step);
}

// Each new step starts with the focus on its first control (the primary button on the
// last step), so keyboard users never land on the page behind the wizard.
function wizFocus(hd, step) {
  setTimeout(() => {
    if (!hd.isOpen()) return;
    const sel = step === 2 ? '#wzName' : step === 4 ? '.dlg-foot .btn.primary' : 'input:not([type=hidden]), button, select';
    const inBody = step === 4 ? null : Array.from(hd.body.querySelectorAll(sel)).find((x) => !x.disabled && x.offsetParent !== null && !x.closest('[inert]'));
    const el = inBody || hd.el.querySelector('.dlg-foot .btn.primary');
    if (el) el.focus();
  }, 40);
}

// An error that belongs under one field of the dialog.
function fieldFail(id, msg) { const e = new Error(msg); e.field = id; return e; }
function fieldError(hd, id, msg) {
  const inp = $('#' + id, hd.body);
  const box = $('#' + id + 'Err', hd.body);
  if (!inp || !box) { showDialogError(hd, msg); return; }
  box.textContent = msg;
  inp.setAttribute('aria-invalid', 'true');
  inp.focus();
  const clear = () => { box.textContent = ''; inp.removeAttribute('aria-invalid'); inp.removeEventListener('input', clear); };
  inp.addEventListener('input', clear);
}

function wizCheck2(W, h) {
  try { checkShareName(W.name); } catch (e) { throw fieldFail('wzName', e.message); }
  const n = W.name.trim().toLowerCase();
  const same = visibleShares().find((x) => String(x.name).toLowerCase() === n);
  if (same) throw fieldFail('wzName', t("'{0}'(이)라는 공유 이름이 이미 있습니다. 다른 이름을 입력하세요.", W.name.trim()));
  if (W.access === 'mine' && !isWin() && !isMac() && h.sambaPassword !== true) {
    if (h.sambaPassword === false && !W.smbPw) throw fieldFail('wzSmbPw', t('Samba 암호를 입력하세요. 다른 컴퓨터에서 접속할 때 이 암호를 입력합니다.'));
    if (W.smbPw && W.smbPw.length < 4) throw fieldFail('wzSmbPw', t('암호를 4자 이상 입력하세요.'));
    if (W.smbPw !== W.smbPw2) throw fieldFail('wzSmbPw2', t('암호와 암호 확인이 일치하지 않습니다.'));
  }
  if (W.access === 'account') {
    if (!h.shareAccountExists) {
      if (!/^[A-Za-z0-9_-]{2,20}$/.test(W.account)) throw new Error(t('사용자 이름은 영문과 숫자 2~20자로 입력하세요.'));
      if (W.password.length < 4) throw new Error(t('암호를 4자 이상 입력하세요.'));
    }
    if (W.password && W.password.length < 4) throw new Error(t('암호를 4자 이상 입력하세요.'));
    if (W.password !== W.password2) throw new Error(t('암호와 암호 확인이 일치하지 않습니다.'));
    if (h.shareAccountExists) W.account = h.shareAccount || W.account;
  }
}

// The last part of a folder path, the name the user knows the folder by.
function folderBase(p) {
  const parts = String(p || '').split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(p || '');
}

// What guests need that the folder does not give yet, and the user's yes to add it.
function permsHTML(W) {
  const c = W.check;
  if (!c || !c.needed) return '';
  let inner = esc(c.summary || '');
  if (c.fixable) {
    inner += '<ul class="checks small">' + (c.changes || []).map((x) => '<li>' + icon('lock') + '<span>' + esc(x) + '</span></li>').join('') + '</ul>' +
      '<label class="fixperm"><input type="checkbox" id="wzFix"' + (W.fixPerms ? ' checked' : '') + '> <span>' +
      esc(t('위 권한을 추가합니다. 이 폴더에만 적용되고, 안에 있는 폴더와 파일은 바뀌지 않습니다.')) + '</span></label>';
  } else {
    inner += ' ' + esc(t('이 권한은 폴더의 소유자나 관리자만 바꿀 수 있습니다.'));
  }
  return infobar('warn', t('게스트 접속에 필요한 권한'), inner);
}

function isHomeFolder(p) {
  const places = (S.exPlaces && S.exPlaces.places) || [];
  const home = places.find((x) => x.icon === 'home');
  return !!home && normPath(home.path) === normPath(p);
}

async function wizStart(W) {
  const hd = W.hd;
  if (W.access === 'guest' && !W.readOnly && isHomeFolder(W.path)) {
    const ok = await confirmDialog(t('홈 폴더 전체 공유'), esc(t('홈 폴더 전체를 암호 없이 누구나 읽고 쓸 수 있게 공유하려고 합니다. 같은 네트워크의 누구나 개인 파일을 보고, 바꾸고, 지울 수 있습니다. 계속하시겠습니까?')),
      t('계속'), true);
    if (!ok) return false;
  }
  hd.busy(true, t('설정하는 중...'));
  const work = $('#wzWorking', hd.body);
  const text = isWin() ? t('[사용자 계정 컨트롤] 창이 나타나면 [예]를 클릭하세요. 창이 보이지 않으면 작업 표시줄을 확인하세요.')
    : isMac() ? t('암호를 묻는 창이 나타나면 내 Mac의 로그인 암호를 입력하세요.') : '';
  if (work) work.innerHTML = infobar('info', t('설정하는 중입니다.'), esc(text));
  let r;
  try {
    r = await POST('/api/shares', {
      path: W.path, name: W.name.trim(), readOnly: W.readOnly, access: W.access,
      account: W.access === 'account' ? W.account : '', password: W.access === 'account' ? W.password : '',
      sambaPassword: W.access === 'mine' ? W.smbPw : '', fixPermissions: !!(W.check && W.check.needed && W.fixPerms),
    });
  } catch (e) {
    if (work) work.innerHTML = '';
    throw e;
  }
  S.overview = null;
  W.res = r;
  W.step = 4;
  wizDraw(W);
  return false;
}

function editDialog(sh) {
  if (!sh) return;
  let readOnly = !!sh.readOnly, guest = !!sh.guest;
  let body = '<div class="card solid"><div class="field-label">' + esc(t('폴더')) + '</div><div class="mono break-all">' + esc(sh.path) + '</div></div>' +
    '<div class="field"><label for="edName">' + esc(t('공유 이름')) + '</label><input class="input" id="edName" maxlength="80" spellcheck="false" value="' + esc(sh.name) + '">' +
    '<div class="hint">' + esc(t('이름을 바꾸면 다른 컴퓨터에서는 새 이름으로 다시 연결해야 합니다.')) + '</div></div>' +
    '<div class="field"><div class="field-label">' + esc(t('다른 컴퓨터에서 할 수 있는 작업')) + '</div>' +
    choiceHTML('edRO', 'rw', !readOnly, t('읽기 및 쓰기'), t('파일을 열고, 추가하고, 변경하고, 삭제할 수 있습니다.')) +
    choiceHTML('edRO', 'ro', readOnly, t('읽기 전용'), t('파일을 열거나 복사할 수만 있습니다.')) + '</div>';
  if (!isWin()) {
    body += '<div class="field"><div class="field-label">' + esc(t('다른 컴퓨터에서 접속하는 방법')) + '</div>' +
      choiceHTML('edGuest', 'mine', !guest, isMac() ? t('내 Mac의 사용자 계정으로 접속 (권장)') : t('내 컴퓨터의 사용자 계정으로 접속 (권장)'), '') +
      choiceHTML('edGuest', 'guest', guest, t('암호 없이 접속 허용(게스트)'), '') + '</div>';
  }
  body += adminNote();
  dialog({
    wide: true, title: t('공유 설정 변경'), body,
    onOpen: (hd) => {
      $$('input[name="edRO"]', hd.body).forEach((r) => r.addEventListener('change', () => { readOnly = r.value === 'ro'; markChoices(hd.body); }));
      $$('input[name="edGuest"]', hd.body).forEach((r) => r.addEventListener('change', () => { guest = r.value === 'guest'; markChoices(hd.body); }));
    },
    buttons: [
      {
        label: t('변경'), primary: true,
        action: async (hd) => {
          const newName = checkShareName($('#edName', hd.body).value);
          hd.busy(true, t('변경하는 중...'));
          const r = await POST('/api/shares/edit', { name: sh.name, newName, readOnly, guest: isWin() ? !!sh.guest : guest });
          resultToast(r);
          refreshShares();
        },
      },
      { label: t('취소') },
    ],
  });
}

function movedDialog(sh) {
  let chosen = '';
  const body = '<p>' + esc(t("'{0}' 공유의 폴더를 찾을 수 없습니다. 폴더가 삭제되었거나 다른 곳으로 옮겨졌습니다.", sh.name)) + '</p>' +
    '<div class="card solid"><dl class="review"><dt>' + esc(t('공유 이름')) + '</dt><dd>' + esc(sh.name) + '</dd><dt>' + esc(t('예전 폴더')) + '</dt><dd>' + esc(sh.path) + '</dd></dl></div>' +
    '<p class="muted">' + esc(t('폴더를 옮겼으면 [다른 폴더 선택]을 클릭하여 새 위치를 선택하세요. 공유 이름과 권한은 그대로 유지됩니다. 더 이상 쓰지 않으면 [공유 중지]를 클릭하세요.')) + '</p>' +
    '<div class="pickbox hidden" id="mvBox"></div>' +
    '<button type="button" class="link" id="mvList">' + esc(t('목록에서 직접 선택')) + '</button><div id="mvPicker"></div>' + adminNote();
  const hd = dialog({ wide: true, title: t('공유한 폴더를 찾을 수 없음'), body });
  const box = $('#mvBox', hd.body);
  const drawBox = () => {
    box.classList.toggle('hidden', !chosen);
    box.innerHTML = chosen ? art('folder') + '<span class="mono">' + esc(chosen) + '</span>' : '';
  };
  const choose = (p) => { chosen = p; drawBox(); setBtns(); };
  // A renamed folder usually stays next to where it was: the list starts there.
  const near = sh.path.replace(/[\\/]+$/, '').replace(/[\\/][^\\/]*$/, '') || '/';
  const showPicker = () => folderPicker($('#mvPicker', hd.body), chosen || near, choose);
  $('#mvList', hd.body).addEventListener('click', showPicker);
  const pick = {
    label: t('다른 폴더 선택...'),
    action: async () => {
      box.classList.remove('hidden');
      box.innerHTML = '<span class="spinner"></span><span class="muted">' + esc(t('폴더 선택 창에서 폴더를 선택하세요. 창이 보이지 않으면 작업 표시줄(Dock)을 확인하세요.')) + '</span>';
      try {
        const r = await POST('/api/fs/pick');
        if (r.path) choose(r.path); else drawBox();
      } catch (e) {
        box.classList.remove('hidden');
        box.innerHTML = '<span class="muted">' + esc(e.message) + '</span>';
        showPicker();
      }
      return false;
    },
  };
  const stop = {
    label: t('공유 중지'),
    action: async () => {
      hd.busy(true, t('중지하는 중...'));
      resultToast(await POST('/api/shares/remove', { name: sh.name }));
      refreshShares();
    },
  };
  const use = {
    label: t('이 폴더로 변경'), primary: true,
    action: async () => {
      hd.busy(true, t('변경하는 중...'));
      resultToast(await POST('/api/shares/edit', { name: sh.name, newName: sh.name, path: chosen, readOnly: !!sh.readOnly, guest: !!sh.guest }));
      refreshShares();
    },
  };
  function setBtns() {
    if (chosen) hd.setButtons([use, Object.assign({}, pick, { primary: false }), stop, { label: t('취소') }]);
    else hd.setButtons([Object.assign({}, pick, { primary: true }), stop, { label: t('취소') }]);
  }
  setBtns();
}

async function accountDialog() {
  if (!S.overview) {
    try { await loadOverview(false); } catch (e) { toast(e.message, 'err'); return; }
  }
  const ov = S.overview;
  const h = ov.host || {};
  let body = '<div class="card rows">';
  if (!isWin()) {
    body += '<div class="row"><div class="row-icon">' + icon('laptop', 'xl') + '</div><div class="row-main"><div>' +
      t('사용자 이름: <b>{0}</b>', esc(h.userName || '')) + (h.userDisplay && h.userDisplay !== h.userName ? ' <span class="muted">(' + esc(h.userDisplay) + ')</span>' : '') + '</div>' +
      '<div class="small muted">' + esc(isMac() ? t('다른 컴퓨터에서 이 사용자 이름과 내 Mac의 로그인 암호로 접속합니다.') : t('다른 컴퓨터에서 이 사용자 이름과 Samba 암호로 접속합니다.')) + '</div></div>' +
      (isMac() ? '<div class="row-side">' + (h.windowsSharingOk ? '<span class="pill ok">' + esc(t('Windows에서 접속 가능')) + '</span>' : '<span class="pill warn">' + esc(t('Windows 접속 설정 필요')) + '</span>') + '</div>'
        : '<div class="row-side">' + (h.sambaPassword === true ? '<span class="pill ok">' + esc(t('Samba 암호 있음')) + '</span>'
          : h.sambaPassword === false ? '<span class="pill warn">' + esc(t('Samba 암호 없음')) + '</span>' : '') +
          '<button type="button" class="btn" id="acSmb">' + esc(h.sambaPassword === true ? t('Samba 암호 변경') : t('Samba 암호 설정')) + '</button></div>') +
      '</div></div>';
    if (isMac() && h.windowsSharingOk === false) body += macBarHTML(ov, false);
  } else {
    if (h.shareAccountExists) {
      body += '<div class="row"><div class="row-icon">' + icon('key', 'xl') + '</div><div class="row-main"><div>' + t('공유 전용 계정: <b>{0}</b>', esc(h.shareAccount || '')) + '</div>' +
        '<div class="small muted">' + esc(t('반드렐이 만든 계정입니다. 내 컴퓨터의 로그인 화면에는 표시되지 않으며, 다른 컴퓨터에서 공유 폴더에 접속할 때만 사용합니다.')) + '</div></div>' +
        '<div class="row-side"><button type="button" class="btn" id="acPw">' + esc(t('암호 변경')) + '</button><button type="button" class="btn subtle icon" id="acDel" title="' + esc(t('계정 삭제')) + '">' + icon('trash') + '</button></div></div>';
    }
    body += '<div class="row"><div class="row-icon">' + icon('computer', 'xl') + '</div><div class="row-main"><div>' + t('내 컴퓨터의 계정: <b>{0}</b>', esc(h.userName || '')) + '</div>' +
      '<div class="small muted">' + esc(h.microsoftAccount ? t('Microsoft 계정으로 로그인 중입니다. 다른 컴퓨터에서는 이메일 주소와 Microsoft 계정 암호를 입력합니다(PIN은 사용할 수 없습니다).')
        : t('Windows 로그인 암호를 입력합니다. 암호가 없는 계정은 다른 컴퓨터에서 사용할 수 없습니다.')) + '</div></div></div></div>';
  }
  const hd = dialog({ wide: true, noFocus: true, title: t('다른 컴퓨터에서 접속할 때 사용하는 계정'), body, buttons: [{ label: t('닫기'), primary: true }] });
  bindMacBar(hd.body);
  const del = $('#acDel', hd.body), pw = $('#acPw', hd.body), smb = $('#acSmb', hd.body);
  if (smb) smb.addEventListener('click', () => { hd.close(); sambaPasswordDialog(h); });
  if (del) del.addEventListener('click', async () => {
    hd.close();
    const ok = await confirmDialog(t('공유 전용 계정 삭제'), esc(t("'{0}' 계정을 삭제하시겠습니까?", h.shareAccount || '')) + '<br>' +
      esc(t('다른 컴퓨터에서 이 계정으로 더 이상 접속할 수 없습니다.')) + adminNote(), t('삭제'), true);
    if (!ok) return;
    try { resultToast(await POST('/api/account', { action: 'remove' })); } catch (e) { toast(e.message, 'err'); return; }
    refreshShares();
  });
  if (pw) pw.addEventListener('click', () => {
    hd.close();
    dialog({
      title: t('공유 전용 계정 암호 변경'),
      body: '<p>' + esc(t("'{0}' 계정의 새 암호를 입력하세요. 다른 컴퓨터에서는 새 암호로 다시 연결해야 합니다.", h.shareAccount || '')) + '</p>' +
        pwField('apw1', t('새 암호'), '') + pwField('apw2', t('암호 확인'), '') + adminNote(),
      buttons: [
        {
          label: t('변경'), primary: true,
          action: async (d) => {
            const a = $('#apw1', d.body).value, b = $('#apw2', d.body).value;
            if (a.length < 4) throw new Error(t('암호는 4자 이상으로 입력하세요.'));
            if (a !== b) throw new Error(t('암호가 일치하지 않습니다.'));
            d.busy(true, t('변경하는 중...'));
            resultToast(await POST('/api/account', { action: 'password', password: a }));
          },
        },
        { label: t('취소') },
      ],
    });
  });
}

// The Samba password of this computer's account: other computers sign in with it. It goes to
// the program once, which hands it to smbpasswd on standard input through the administrator prompt.
function sambaPasswordDialog(h) {
  dialog({
    title: t('Samba 암호 설정'),
    body: '<p>' + esc(t("다른 컴퓨터에서 사용자 이름 '{0}'(으)로 접속할 때 입력할 암호를 정하세요. 이 컴퓨터의 로그인 암호와 달라도 됩니다.", h.userName || '')) + '</p>' +
      pwField('smbPw1', t('새 암호'), '') + '<div class="field-err" id="smbPw1Err" role="alert"></div>' +
      pwField('smbPw2', t('암호 확인'), '') + '<div class="field-err" id="smbPw2Err" role="alert"></div>' + adminNote(),
    buttons: [
      {
        label: t('설정'), primary: true,
        action: async (d) => {
          const a = $('#smbPw1', d.body).value, b = $('#smbPw2', d.body).value;
          if (a.length < 4) { fieldError(d, 'smbPw1', t('암호를 4자 이상 입력하세요.')); return false; }
          if (a !== b) { fieldError(d, 'smbPw2', t('암호와 암호 확인이 일치하지 않습니다.')); return false; }
          d.busy(true, t('설정하는 중...'));
          resultToast(await POST('/api/samba/password', { password: a }));
          refreshShares();
        },
      },
      { label: t('취소') },
    ],
  });
}

// In-page folder picker: every folder the user enters is handed to onPick.
function folderPicker(container, start, onPick) {
  if (!container) return;
  container.innerHTML = '<div class="picker"><div class="picker-bar">' +
    '<button type="button" class="btn subtle icon pk-up" title="' + esc(t('상위 폴더')) + '">' + icon('up') + '</button>' +
    '<div class="picker-path"><bdi class="pk-path"></bdi></div>' +
    '<button type="button" class="btn subtle pk-new">' + icon('newfolder') + esc(t('새 폴더')) + '</button>' +
    '<button type="button" class="btn primary pk-use">' + icon('check') + esc(t('이 폴더 선택')) + '</button></div>' +
    '<div class="picker-list"></div></div>';
  const up = $('.pk-up', container), nw = $('.pk-new', container), use = $('.pk-use', container), pathEl = $('.pk-path', container), list = $('.picker-list', container);
  let cur = null, req = 0;
  async function load(p) {
    const my = ++req;
    list.innerHTML = loadingHTML();
    let r;
    try {
      r = await GET('/api/fs/list?path=' + encodeURIComponent(p || ''));
    } catch (e) {
      if (my !== req) return;
      // A start folder that is gone (or unreadable) falls back to the quick places.
      if (!cur && p) return load('');
      list.innerHTML = '<div class="picker-none">' + esc(e.message) + '</div>';
      return;
    }
    if (my !== req) return;
    cur = r;
    const top = !r.path;
    up.disabled = top;
    nw.disabled = top;
    use.disabled = top;
    pathEl.textContent = top ? t('빠른 위치') : r.path;
    let html = '';
    if (top) {
      const sec = (title, arr) => (arr && arr.length ? '<div class="ex-group">' + esc(title) + '</div>' + arr.map((x) =>
        '<button type="button" class="lp" data-path="' + esc(x.path) + '" title="' + esc(x.path) + '">' + icon(PLACE_ICONS[x.icon] || 'folder') + '<span class="nm">' + esc(x.name) + '</span></button>').join('') : '');
      html = sec(t('빠른 위치'), r.places) + sec(t('드라이브'), r.drives);
    } else {
      const dirs = r.dirs || [];
      html = dirs.length ? dirs.map((x) => '<button type="button" class="lp" data-path="' + esc(x.path) + '" title="' + esc(x.path) + '">' + art('folder') + '<span class="nm">' + esc(x.name) + '</span></button>').join('')
        : '<div class="picker-none">' + esc(t('하위 폴더가 없습니다. 이 폴더를 공유하려면 [이 폴더 선택]을 클릭하세요.')) + '</div>';
    }
    list.innerHTML = html;
    $$('.lp', list).forEach((b) => b.addEventListener('click', () => load(b.dataset.path)));
  }
  // Entering a folder only browses; the folder becomes the choice on [Choose this folder].
  up.addEventListener('click', () => { if (cur && cur.path) load(cur.parent || ''); });
  use.addEventListener('click', () => { if (cur && cur.path) onPick(cur.path); });
  nw.addEventListener('click', async () => {
    if (!cur || !cur.path) return;
    const name = window.prompt(t('새 폴더 이름을 입력하세요.'), t('새 폴더'));
    if (!name || !name.trim()) return;
    try {
      const r = await POST('/api/fs/mkdir', { path: cur.path, name: name.trim() });
      load(r.path);
    } catch (e) { toast(e.message, 'err'); }
  });
  load(start || '');
}

function leaveShares() {
  if (S.clientTimer) { clearInterval(S.clientTimer); S.clientTimer = 0; }
}

registerScreen('shares', { render: pageShares, leave: leaveShares });

// For the page tests, which check the explorer's order and the share-name rules in the page.
export { L, visibleEntries, proposeName, checkShareName };
