/* What the parts of the shares screen share: the page state they add to S, this computer's
   shares by path, the share-name rules, the overview request, field errors in dialogs, and the
   redraw that a dialog asks for after a change. */
import { showDialogError } from '../../core/dialogs.js';
import { $ } from '../../core/dom.js';
import { t } from '../../core/i18n.js';
import { GET } from '../../core/request.js';
import { S } from '../../core/state.js';

Object.assign(S, {
  ex: { path: '', back: [], fwd: [], sel: null, sort: 'name', asc: true, filter: '' },
  exPlaces: null,
  clients: null,
  clientTimer: 0,
});

export const PLACE_ICONS = { desktop: 'desktop', documents: 'documents', downloads: 'downloads', pictures: 'pictures', music: 'music',
  videos: 'videos', home: 'home2', drive: 'drive', usb: 'usb', network: 'netdrive' };

export function normPath(p) {
  let s = String(p || '');
  try { s = s.normalize('NFC'); } catch (e) { /* keep as is */ }
  if (s.length > 1) {
    s = s.replace(/\/+$/, '');
    if (s === '') s = '/';
  }
  return s;
}

export function visibleShares(ov) {
  ov = ov || S.overview;
  return ov && Array.isArray(ov.shares) ? ov.shares.filter((s) => s && !s.special) : [];
}
function shareIndex() {
  const m = new Map();
  visibleShares().forEach((s) => { if (s.path) m.set(normPath(s.path), s); });
  return m;
}
export function shareOf(path) { return path ? shareIndex().get(normPath(path)) || null : null; }

export function mainAddress(ov) {
  const a = (ov && Array.isArray(ov.addresses)) ? ov.addresses : [];
  const phys = a.find((x) => x && !x.virtual);
  return phys ? phys.ip : (a[0] ? a[0].ip : '');
}

export function proposeName(path) {
  let s = String(path || '').replace(/[\\/]+$/, '');
  s = s.split(/[\\/]/).pop() || '';
  s = s.replace(/[:$.]+$/, '');
  // "Bob's [Best] Mix" reads better as "Bob's Best Mix" than with underscores.
  return s.replace(/[\\/:*?"<>|[\]=;,+%#&]+/g, ' ').replace(/\s+/g, ' ').trim().replace(/[.$]+$/, '');
}

const BAD_NAME_CHARS = ['\\', '/', ':', '*', '?', '"', '<', '>', '|', '[', ']', '=', ';', ',', '+', '%', '#', '&'];
// The share-name rule of the page; throws the message the dialogs show.
export function checkShareName(name) {
  const n = String(name || '').trim();
  if (!n) throw new Error(t('공유 이름을 입력하세요.'));
  if (BAD_NAME_CHARS.some((c) => n.includes(c))) throw new Error(t('공유 이름에는 다음 문자를 사용할 수 없습니다: {0}', BAD_NAME_CHARS.join(' ')));
  return n;
}

export async function loadOverview(refresh) {
  const ov = await GET('/api/overview' + (refresh ? '?refresh=1' : ''));
  S.overview = ov;
  return ov;
}

// An error that belongs under one field of the dialog.
export function fieldFail(id, msg) { const e = new Error(msg); e.field = id; return e; }
export function fieldError(hd, id, msg) {
  const inp = $('#' + id, hd.body);
  const box = $('#' + id + 'Err', hd.body);
  if (!inp || !box) { showDialogError(hd, msg); return; }
  box.textContent = msg;
  inp.setAttribute('aria-invalid', 'true');
  inp.focus();
  const clear = () => { box.textContent = ''; inp.removeAttribute('aria-invalid'); inp.removeEventListener('input', clear); };
  inp.addEventListener('input', clear);
}

// The explorer redraws the screen after a change made in a dialog (set by the explorer, so
// that the dialogs need not import it).
let redraw = () => {};
export function setSharesRedraw(fn) { redraw = fn; }
export function refreshShares() { redraw(); }
