/* The explorer of this computer's folders: address bar, left pane of shares and places,
   sortable and searchable list, detail pane, status bar, keyboard and history, context menu. */
import { dialog, dialogOpen } from '../../core/dialogs.js';
import { $, $$, loadingHTML, emptyHTML } from '../../core/dom.js';
import { t, N, esc, fmtNum, fmtSize, fmtDate, tn } from '../../core/i18n.js';
import { icon, art } from '../../core/icons.js';
import { contextMenu } from '../../core/menu.js';
import { GET, POST } from '../../core/request.js';
import { setView, setDocKeys } from '../../core/router.js';
import { follow } from '../../core/live.js';
import { S } from '../../core/state.js';
import { toast, infobar, copyText, bindCopy } from '../../core/toasts.js';
import { clientsDialog, clientsHTML, startClients } from './clients.js';
import { PLACE_ICONS, guestLimitText, loadOverview, mainAddress, normPath, setSharesRedraw, shareOf, visibleShares } from './common.js';
import { connDialog, connHost, connText, copyRow, smbAddr, winAddr } from './connect.js';
import { accountDialog, editDialog, movedDialog, stopShare } from './dialogs.js';
import { bindSambaBar, sambaBarHTML, sambaStopped } from './samba.js';
import { shareWizard } from './wizard.js';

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

function fileKind(name) {
  const i = name.lastIndexOf('.');
  if (i < 0) return t('파일');
  const ext = name.slice(i + 1).toLowerCase();
  if (FILE_KINDS[ext]) return t(FILE_KINDS[ext]);
  return t('{0} 파일', ext.toUpperCase());
}

function topLabel() { return t('내 컴퓨터'); }
function openOutsideLabel() { return t('파일 관리자에서 열기'); }

export const L = { items: [], top: true, listing: null, req: 0, more: 0, vis: [], loading: false, error: '' };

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
  if (en.dir) return shareOf(en.path) ? t('공유 폴더') : t('폴더');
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

export function visibleEntries() {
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

// The date column is as wide as the longest date this language can show, not the widest of
// every language: the room left goes to the names. One sample date is not enough: a 12-hour
// clock is a digit longer from 10 to 12 o'clock, so every hour of the day is measured, in every
// month, on a one-digit and a two-digit day.
function widestDate(c) {
  let w = 0;
  for (let month = 0; month < 12; month++) {
    for (const day of [1, 28]) {
      for (let hour = 0; hour < 24; hour++) {
        for (const minute of [0, 58]) w = Math.max(w, c.measureText(fmtDate(new Date(2028, month, day, hour, minute).getTime())).width);
      }
    }
  }
  return w;
}

function fitDateColumn() {
  const mid = $('#ex .ex-mid');
  if (!mid || mid.dataset.dateFor === S.locale) return;
  const c = document.createElement('canvas').getContext('2d');
  const font = getComputedStyle(mid).fontFamily;
  c.font = '13px ' + font;
  let w = widestDate(c);
  c.font = '600 12.5px ' + font;
  w = Math.max(w, c.measureText(t('수정한 날짜') + ' ▼').width);
  // The cell's padding, and a little for the font the canvas may not have drawn with.
  mid.style.setProperty('--ex-date', Math.ceil(Math.min(220, Math.max(90, w * 1.04 + 18))) + 'px');
  mid.dataset.dateFor = S.locale;
}

function drawList() {
  if (!exOn()) return;
  fitDateColumn();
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
  if (L.more > 0) html += '<div class="ex-more">' + esc(tn('항목이 너무 많아 {0}개는 표시하지 않았습니다. {1}을(를) 이용하세요.', L.more, openOutsideLabel())) + '</div>';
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
  const crumbs = [{ label: topLabel(), path: '', ic: 'computer' }];
  const p = S.ex.path;
  if (p) {
    crumbs.push({ label: t('파일 시스템'), path: '/' });
    let acc = '';
    p.split('/').filter(Boolean).forEach((seg) => { acc += '/' + seg; crumbs.push({ label: seg, path: acc }); });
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
    esc(t('예: /Users/사용자/Documents')) + '">';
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
    '<button type="button" class="lp' + (L.top ? ' on' : '') + '" data-path="">' + icon('computer') + '<span class="nm">' + esc(topLabel()) + '</span></button>';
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
  return '<button type="button" class="btn ' + (opts.primary ? 'primary' : 'subtle') + '" id="' + id + '" data-ic="' + (ic || '') + '"' + (opts.disabled ? ' disabled' : '') +
    (opts.title ? ' title="' + esc(opts.title) + '"' : '') + '>' + (ic ? icon(ic) : '') + esc(label) + '</button>';
}

// The command bar is one line whatever the selection and the language, so the list below never
// moves between two clicks: the commands that do not fit go into the [More] menu at its end,
// the least needed first.
const CMD_SPARE = ['cmdOpen', 'cmdAccount', 'cmdNew', 'cmdStop', 'cmdHow'];
function fitCmd() {
  const el = $('#exCmd');
  const more = $('#cmdMore');
  if (!el || !more) return;
  $$('.cmd-off', el).forEach((b) => b.classList.remove('cmd-off'));
  more.classList.add('hidden');
  if (el.scrollWidth <= el.clientWidth) return;
  more.classList.remove('hidden');
  for (const id of CMD_SPARE) {
    const b = document.getElementById(id);
    if (!b) continue;
    b.classList.add('cmd-off');
    if (el.scrollWidth <= el.clientWidth) break;
  }
  // A separator with nothing before it is dropped with the command it followed.
  const sep = $('.sep', el);
  if (sep) sep.classList.toggle('cmd-off', !!$('#cmdNew.cmd-off'));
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
    cmdBtn('cmdAccount', t('접속 계정'), 'key') +
    '<button type="button" class="btn subtle icon hidden" id="cmdMore" aria-haspopup="menu" title="' + esc(t('더 보기')) + '" aria-label="' + esc(t('더 보기')) + '">' + icon('more') + '</button>';
  el.innerHTML = html;
  fitCmd();
  if (!L.cmdWatch && window.ResizeObserver) {
    L.cmdWatch = new ResizeObserver(() => fitCmd());
  }
  if (L.cmdWatch && L.cmdWatched !== el) { L.cmdWatch.disconnect(); L.cmdWatch.observe(el); L.cmdWatched = el; }
  $('#cmdMore').addEventListener('click', (e) => {
    const r = e.currentTarget.getBoundingClientRect();
    const items = $$('#exCmd > .btn.cmd-off:not(:disabled)').map((b) => [b.textContent, b.dataset.ic, () => b.click()]);
    contextMenu(r.left, r.bottom + 4, items);
  });
  const on = (id, fn) => { const b = document.getElementById(id); if (b) b.addEventListener('click', fn); };
  on('cmdNew', newFolderDialog);
  on('cmdHow', () => connDialog(sh));
  on('cmdStop', () => stopShare(sh));
  on('cmdShare', () => { const x = target(); if (x) shareWizard(x.path); });
  on('cmdOpen', openOutside);
  on('cmdAccount', accountDialog);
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
    html = '<div class="dt-head"><div class="big">' + icon('computer') + '</div><div><div class="dt-name">' + esc(h.computer || (S.session && S.session.computer) || '') + '</div>' +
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
        // The folder's permissions can keep guests out of a guest share: said where the share is shown.
        (sh.guest && sh.guestLimit ? '<div class="dt-limit">' + infobar('warn', guestLimitText(sh.guestLimit),
          esc(t('[공유 설정 변경]에서 필요한 권한을 추가할 수 있습니다.'))) + '</div>' : '') +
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
        '<p class="dt-note">' + esc(t('공유하면 같은 네트워크의 다른 컴퓨터(Windows, Mac, Linux)에서 이 폴더를 열 수 있습니다. Samba 공유와 접속 암호, 필요한 폴더 권한은 반드렐이 안내에 따라 설정합니다.')) + '</p>' +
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
  let html = '<span>' + esc(tn('항목 {0}개', L.vis.length)) + '</span>';
  if (S.ex.sel) html += '<span>' + esc(t('1개 항목 선택함')) + '</span>';
  html += '<span class="grow"></span>';
  // Shown from the first draw (counted once the answer is in), so the status bar keeps its
  // place in the Tab order and does not grow under the pointer.
  html += '<button type="button" class="link" id="stClients" title="' + esc(t('지금 내 공유 폴더에 연결된 컴퓨터를 봅니다.')) + '">' +
    esc(S.clients ? tn('연결된 컴퓨터 {0}대', S.clients.length) : t('지금 연결된 컴퓨터')) + '</button>';
  html += h.smbEnabled ? '<span class="st-ok">' + icon('check') + esc(t('파일 공유 켜짐')) + '</span>' : '<span>' + esc(t('파일 공유 꺼짐')) + '</span>';
  html += '<span>' + esc(ip ? t('IP 주소 {0}', ip) : t('네트워크에 연결되어 있지 않음')) + '</span>';
  el.innerHTML = html;
  const b = $('#stClients', el);
  if (b) b.addEventListener('click', clientsDialog);
}

function copyAllShares() {
  const list = visibleShares().filter((s) => s.type !== 'printer');
  copyText(list.map((s) => connText(s, S.overview, null)).join('\n\n'),
    tn('공유 폴더 {0}개의 접속 방법을 복사했습니다. 메신저 등에 붙여넣어 상대방에게 보내세요.', list.length));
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
// Redraws the screen after a change made in a dialog.
function redrawShares() {
  if (S.page !== 'shares') return undefined;
  return exOn() ? exRefresh() : pageShares();
}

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
          // The new folder is selected in the list, and the list takes the focus back.
          hd.returnTo = () => document.getElementById('exList');
          if (exOn()) exList(S.ex.path, { noHist: true, select: r.path, keepSearch: true });
        },
      },
      { label: t('취소') },
    ],
  });
}

setSharesRedraw(redrawShares);
