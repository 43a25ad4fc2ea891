/* Vandrel management page: the shell (state, translation, requests, toasts, dialogs,
   navigation, keep-alive) and the "Share my folders" screen with its dialogs.
   Plain script, no build step; every text is Korean and goes through t(). */
'use strict';

const S = {
  session: null,
  page: 'shares',
  overview: null,
  dict: {},
  locale: 'ko-KR',
  quitNote: '',
  ex: { path: '', back: [], fwd: [], sel: null, sort: 'name', asc: true, filter: '' },
  exPlaces: null,
  clients: null,
  clientTimer: 0,
  docKeys: null,
};

const LOCALES = {
  ko: 'ko-KR', en: 'en-US', ja: 'ja-JP', 'zh-Hans': 'zh-CN', 'zh-Hant': 'zh-TW',
  de: 'de-DE', es: 'es-ES', fr: 'fr-FR', 'pt-BR': 'pt-BR',
};

/* ---------- translation and formatting ---------- */

function t(text, ...args) {
  const tr = S.dict[text];
  let out = typeof tr === 'string' && tr !== '' ? tr : String(text);
  args.forEach((a, i) => { out = out.split('{' + i + '}').join(String(a)); });
  return out;
}
// Marks a text for translation in tables built before the dictionary arrives.
function N(text) { return text; }

function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function fmtNum(n) {
  try { return new Intl.NumberFormat(S.locale).format(n); } catch (e) { return String(n); }
}

function fmtSize(n) {
  if (n === null || n === undefined || n === '' || isNaN(n)) return '';
  n = Number(n);
  if (n < 1024) return t('{0} 바이트', fmtNum(n));
  const units = ['KB', 'MB', 'GB', 'TB'];
  let v = n / 1024, u = 0;
  while (v >= 1024 && u < units.length - 1) { v /= 1024; u++; }
  const digits = v >= 100 ? 0 : 1;
  const txt = new Intl.NumberFormat(S.locale, { minimumFractionDigits: digits, maximumFractionDigits: digits })
    .format(digits ? Math.round(v * 10) / 10 : Math.round(v));
  return txt + ' ' + units[u];
}

function fmtDate(ms) {
  if (!ms) return '';
  const d = new Date(ms);
  if (isNaN(d.getTime())) return '';
  if (S.locale === 'ko-KR') {
    const p2 = (x) => String(x).padStart(2, '0');
    const h = d.getHours();
    const h12 = h % 12 === 0 ? 12 : h % 12;
    return d.getFullYear() + '-' + p2(d.getMonth() + 1) + '-' + p2(d.getDate()) + ' ' +
      (h < 12 ? '오전' : '오후') + ' ' + h12 + ':' + p2(d.getMinutes());
  }
  try {
    return d.toLocaleString(S.locale, { year: 'numeric', month: '2-digit', day: '2-digit', hour: 'numeric', minute: '2-digit' });
  } catch (e) { return d.toLocaleString(); }
}

function osName(os) {
  return os === 'windows' ? 'Windows' : os === 'macos' ? 'macOS' : os === 'linux' ? 'Linux' : '';
}
function isWin() { return !!S.session && S.session.os === 'windows'; }
function isMac() { return !!S.session && S.session.os === 'macos'; }

/* ---------- icons ---------- */

const ICONS = {
  share: '<circle cx="18" cy="5.5" r="2.5"/><circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="18.5" r="2.5"/><path d="M8.2 10.8l7.6-4.1M8.2 13.2l7.6 4.1"/>',
  network: '<rect x="9" y="2.5" width="6" height="5" rx="1"/><rect x="2.5" y="16.5" width="6" height="5" rx="1"/><rect x="15.5" y="16.5" width="6" height="5" rx="1"/><path d="M12 7.5V12M5.5 16.5V12h13v4.5"/>',
  printer: '<path d="M7 9V3.5h10V9"/><rect x="3.5" y="9" width="17" height="8" rx="2"/><path d="M7 14h10v6.5H7z"/>',
  scanner: '<rect x="3" y="12" width="18" height="7.5" rx="2"/><path d="M5 12 18.5 5M7 16h4"/>',
  wrench: '<path d="M15 3.5a5 5 0 0 0-4.6 6.9L3.9 16.9a1.9 1.9 0 0 0 2.7 2.7l6.5-6.5a5 5 0 0 0 6.9-4.6l-3 1.6-2.6-.9-.9-2.6z"/>',
  add: '<path d="M12 5v14M5 12h14"/>',
  refresh: '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4.5H15"/>',
  copy: '<rect x="8.5" y="8.5" width="11.5" height="11.5" rx="2"/><path d="M15.5 8.5V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v7.5a2 2 0 0 0 2 2h2.5"/>',
  open: '<path d="M14 4h6v6M20 4l-8.5 8.5M18 14v4a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4"/>',
  link: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
  more: '<circle cx="5.5" cy="12" r="1.1"/><circle cx="12" cy="12" r="1.1"/><circle cx="18.5" cy="12" r="1.1"/>',
  check: '<path d="M5 12.5l4.5 4.5L19 7.5"/>',
  ok: '<circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.8 2.8 5.4-5.6"/>',
  warn: '<path d="M10.3 4.4a2 2 0 0 1 3.4 0l7.6 13.2a2 2 0 0 1-1.7 3H4.4a2 2 0 0 1-1.7-3z"/><path d="M12 9.5v4.5M12 17.2v.1"/>',
  error: '<circle cx="12" cy="12" r="9"/><path d="M9.2 9.2l5.6 5.6M14.8 9.2l-5.6 5.6"/>',
  info: '<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5M12 7.6v.1"/>',
  lock: '<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3"/>',
  power: '<path d="M12 3v8.5M7.1 6.4a7.5 7.5 0 1 0 9.8 0"/>',
  computer: '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8.5 20h7M12 16v4"/>',
  laptop: '<rect x="5" y="5" width="14" height="10" rx="1.5"/><path d="M2.5 19h19"/>',
  folder: '<path d="M3.5 7a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2z"/>',
  drive: '<rect x="3" y="13" width="18" height="7" rx="2"/><path d="M5 13l2.5-8h9L19 13M16.5 16.5h.1"/>',
  usb: '<rect x="7" y="9" width="10" height="12" rx="2"/><path d="M9 9V3.5h6V9M10.5 6.2h.1M13.5 6.2h.1"/>',
  speed: '<path d="M4.5 17.5a8.5 8.5 0 1 1 15 0M12 14l4-5"/><circle cx="12" cy="14.5" r="1.2"/>',
  netdrive: '<rect x="4" y="3.5" width="16" height="9" rx="2"/><path d="M12 12.5v4.8M4 19.5h5.8M14.2 19.5H20M16.5 8h.1"/><circle cx="12" cy="19.5" r="2.2"/>',
  desktop: '<rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8.5 20h7M12 16v4M3 12.5h18"/>',
  documents: '<path d="M7.5 3.5H14l4.5 4.5v11a1.5 1.5 0 0 1-1.5 1.5H7.5A1.5 1.5 0 0 1 6 19V5a1.5 1.5 0 0 1 1.5-1.5z"/><path d="M14 3.5V8h4.5M9 12.5h6M9 16h6"/>',
  downloads: '<path d="M12 4v11M7.5 10.5 12 15l4.5-4.5M5 19.5h14"/>',
  pictures: '<rect x="3.5" y="4.5" width="17" height="15" rx="2"/><circle cx="9" cy="9.5" r="1.6"/><path d="M4 17.5l5-5 3.5 3.5 2.5-2.5 5 5"/>',
  music: '<path d="M9 18V5.5l11-2V16"/><circle cx="6.5" cy="18" r="2.5"/><circle cx="17.5" cy="16" r="2.5"/>',
  videos: '<rect x="3" y="6" width="13" height="12" rx="2"/><path d="M16 10.5l5-3v9l-5-3"/>',
  trash: '<path d="M4.5 6.5h15M9.5 6.5v-2h5v2M6.5 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h6a1.5 1.5 0 0 0 1.5-1.5l1-13M10 10.5v6M14 10.5v6"/>',
  edit: '<path d="M4 20h4L19 9a2.8 2.8 0 0 0-4-4L4 16zM13.5 6.5l4 4"/>',
  right: '<path d="M9 5.5 15.5 12 9 18.5"/>',
  up: '<path d="M12 19V5M6 11l6-6 6 6"/>',
  left: '<path d="M19 12H5M11 6l-6 6 6 6"/>',
  fwd: '<path d="M5 12h14M13 6l6 6-6 6"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="M15.5 15.5l5 5"/>',
  close: '<path d="M6 6l12 12M18 6 6 18"/>',
  key: '<circle cx="8" cy="15" r="4.5"/><path d="M11.2 11.8 20 3M16.5 6.5 19 9M14 9l2 2"/>',
  shield: '<path d="M12 3 4.5 6v5.5c0 4.6 3.2 8 7.5 9.5 4.3-1.5 7.5-4.9 7.5-9.5V6z"/>',
  menu: '<path d="M4 6.5h16M4 12h16M4 17.5h16"/>',
  phone: '<rect x="7" y="2.5" width="10" height="19" rx="2"/><path d="M11 18.5h2"/>',
  newfolder: '<path d="M3.5 7a2 2 0 0 1 2-2h4l2 2.5h7a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2zM12 10.5v5M9.5 13h5"/>',
  home2: '<path d="M4 11 12 4l8 7M6 9.5V20h4.5v-5.5h3V20H18V9.5"/>',
  router: '<rect x="3" y="13" width="18" height="7" rx="2"/><path d="M7 16.5h.1M10.5 16.5h.1M15 13V9.5M9.5 7.5a4 4 0 0 1 5.5 0M7 5a7.5 7.5 0 0 1 10.5 0"/>',
  nas: '<rect x="5" y="3" width="14" height="18" rx="2"/><path d="M8 7.5h8M8 11h8M8.5 17h.1M11.5 17h.1"/>',
  camera: '<path d="M4 8a2 2 0 0 1 2-2h2l1.5-2h5L16 6h2a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2z"/><circle cx="12" cy="12.5" r="3.5"/>',
  tv: '<rect x="3" y="5.5" width="18" height="12" rx="2"/><path d="M8 21h8M9 2.5l3 3 3-3"/>',
  chip: '<rect x="7" y="7" width="10" height="10" rx="1.5"/><path d="M10 3v4M14 3v4M10 17v4M14 17v4M3 10h4M3 14h4M17 10h4M17 14h4"/>',
  pulse: '<path d="M3 12h4l2.5-6 5 12 2.5-6h4"/>',
};

function icon(name, size) {
  const inner = ICONS[name] || '';
  return '<span class="ic' + (size ? ' ' + size : '') + '" aria-hidden="true"><svg viewBox="0 0 24 24" fill="none" ' +
    'stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">' + inner + '</svg></span>';
}

const FOLDER_ART = '<path d="M3 8a2 2 0 0 1 2-2h7l3 3h12a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" style="fill:var(--folder1)"/>' +
  '<path d="M3 13a2 2 0 0 1 2-2h22a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" style="fill:var(--folder2)"/>';
function art(kind) {
  let inner;
  if (kind === 'shared') {
    inner = FOLDER_ART + '<circle cx="23" cy="22" r="7.5" fill="#ffffff" opacity="0.92"/>' +
      '<g stroke="#0f6cd6" stroke-width="1.5" fill="#0f6cd6"><path d="M20 22l5.5-3.2M20 22l5.5 3.2" fill="none"/>' +
      '<circle cx="19.8" cy="22" r="1.9"/><circle cx="25.8" cy="18.6" r="1.9"/><circle cx="25.8" cy="25.4" r="1.9"/></g>';
  } else if (kind === 'file') {
    inner = '<path d="M8 3h11l6 6v19a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1z" fill="#ffffff" stroke="#98a2ad" stroke-width="1.2"/>' +
      '<path d="M19 3v5a1 1 0 0 0 1 1h5" fill="#e9edf1" stroke="#98a2ad" stroke-width="1.2" stroke-linejoin="round"/>';
  } else {
    inner = FOLDER_ART;
  }
  return '<span class="art" aria-hidden="true"><svg viewBox="0 0 32 32">' + inner + '</svg></span>';
}

/* ---------- small DOM helpers ---------- */

function $(sel, root) { return (root || document).querySelector(sel); }
function $$(sel, root) { return Array.from((root || document).querySelectorAll(sel)); }
function h2el(html) { const d = document.createElement('div'); d.innerHTML = html; return d.firstElementChild; }
function loadingHTML(text) {
  return '<div class="loading"><span class="spinner"></span><span>' + esc(text || t('불러오는 중...')) + '</span></div>';
}
function emptyHTML(ic, html) { return '<div class="empty">' + icon(ic) + '<div>' + html + '</div></div>'; }

/* ---------- requests ---------- */

async function api(method, url, body) {
  const opt = {
    method,
    credentials: 'same-origin',
    headers: { 'X-CSRF-Token': S.session ? S.session.csrf || '' : '' },
  };
  if (body !== undefined) {
    opt.headers['Content-Type'] = 'application/json';
    opt.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(url, opt);
  } catch (e) {
    throw new Error(t('반드렐에 연결할 수 없습니다. 프로그램이 종료되었으면 다시 실행하세요.'));
  }
  let data = null;
  try {
    const txt = await res.text();
    data = txt ? JSON.parse(txt) : null;
  } catch (e) { data = null; }
  if (!res.ok) {
    const msg = data && typeof data === 'object' && data.error ? String(data.error) : t('작업을 완료할 수 없습니다. (오류 {0})', res.status);
    throw new Error(msg);
  }
  return data && typeof data === 'object' ? data : {};
}
function GET(url) { return api('GET', url); }
function POST(url, body) { return api('POST', url, body === undefined ? {} : body); }

/* ---------- toasts, info bars, copying ---------- */

function toast(msg, kind, ms, onClick) {
  const ic = kind === 'ok' ? icon('ok', 'lg') : kind === 'err' ? icon('error', 'lg') : kind === 'warn' ? icon('warn', 'lg') : icon('info', 'lg');
  const cls = kind === 'ok' ? 'ic-ok' : kind === 'err' ? 'ic-err' : kind === 'warn' ? 'ic-warn' : 'ic-info';
  const el = h2el('<div class="toast" role="status"><span class="' + cls + '">' + ic + '</span><div>' + esc(msg) + '</div></div>');
  el.dataset.kind = kind || 'info';
  const box = document.getElementById('toasts');
  if (!box) return null;
  box.appendChild(el);
  let gone = false;
  const remove = () => { if (!gone) { gone = true; el.remove(); } };
  if (onClick) {
    el.classList.add('click');
    el.addEventListener('click', () => { if (gone) return; remove(); onClick(); });
  }
  const life = ms || (kind === 'err' ? 7000 : 4000);
  setTimeout(() => { if (gone) return; el.classList.add('out'); setTimeout(remove, 400); }, life);
  return el;
}

// An info bar: kind ok/warn/err/info, optional bold title, HTML text, optional buttons
// ({label, primary, id}).
function infobar(kind, title, html, buttons) {
  const ic = kind === 'ok' ? 'ok' : kind === 'warn' ? 'warn' : kind === 'err' ? 'error' : 'info';
  let b = '';
  if (buttons && buttons.length) {
    b = '<div class="ib-btns">' + buttons.map((x) => '<button type="button" class="btn' + (x.primary ? ' primary' : '') + '"' +
      (x.id ? ' data-act="' + esc(x.id) + '"' : '') + '>' + esc(x.label) + '</button>').join('') + '</div>';
  }
  return '<div class="infobar ' + (kind || 'info') + '" role="' + (kind === 'err' ? 'alert' : 'note') + '">' + icon(ic, 'lg') +
    '<div class="ib-main">' + (title ? '<span class="ib-title">' + esc(title) + '</span>' : '') +
    (html ? '<span class="ib-text">' + html + '</span>' : '') + b + '</div></div>';
}

function resultToast(res, fallback) {
  res = res || {};
  if (res.manual) {
    alertDialog(t('추가 작업 필요'), esc(res.message || ''));
    return;
  }
  if (res.message || fallback) toast(res.message || fallback, 'ok');
}

async function copyText(text, label) {
  let ok = false;
  try {
    if (window.isSecureContext && navigator.clipboard) {
      await navigator.clipboard.writeText(text);
      ok = true;
    }
  } catch (e) { ok = false; }
  if (!ok) {
    const ta = document.createElement('textarea');
    ta.value = text;
    ta.setAttribute('readonly', '');
    ta.style.cssText = 'position:fixed;left:-9999px;top:0;opacity:0';
    document.body.appendChild(ta);
    ta.select();
    try { ok = document.execCommand('copy'); } catch (e) { ok = false; }
    ta.remove();
  }
  if (ok) toast(label || t('복사했습니다: {0}', text), 'ok', 2500);
  else toast(t('복사할 수 없습니다. 직접 선택하여 복사하세요.'), 'warn');
  return ok;
}
function bindCopy(root) {
  $$('[data-copy]', root).forEach((el) => {
    el.addEventListener('click', (e) => { e.preventDefault(); copyText(el.getAttribute('data-copy')); });
  });
}

/* ---------- dialogs ---------- */

const DIALOGS = [];

function dialog(o) {
  o = o || {};
  const ov = h2el('<div class="overlay"><div class="dlg' + (o.wide ? ' wide' : '') + '" role="dialog" aria-modal="true">' +
    '<div class="dlg-head"></div><div class="dlg-body"></div><div class="dlg-foot"></div></div></div>');
  const dlg = ov.firstElementChild;
  const head = $('.dlg-head', dlg), body = $('.dlg-body', dlg), foot = $('.dlg-foot', dlg);
  let closed = false, btnDefs = [], busyOn = false;
  const hd = { el: ov, body, sticky: !!o.sticky };

  hd.setTitle = (title) => { head.textContent = title || ''; head.classList.toggle('hidden', !title); };
  hd.setButtons = (list) => {
    busyOn = false;
    btnDefs = list && list.length ? list : [{ label: t('닫기'), primary: true }];
    foot.innerHTML = '';
    btnDefs.forEach((b) => {
      const el = document.createElement('button');
      el.type = 'button';
      el.className = 'btn' + (b.primary ? ' primary' : '') + (b.danger ? ' danger' : '') + (b.left ? ' left' : '');
      el.textContent = b.label;
      if (b.id) el.dataset.id = b.id;
      if (b.title) el.title = b.title;
      b.el = el;
      el.addEventListener('click', () => run(b));
      foot.appendChild(el);
    });
  };
  hd.busy = (on, label) => {
    busyOn = !!on;
    btnDefs.forEach((b) => {
      b.el.disabled = busyOn;
      if (b.primary) {
        if (busyOn) b.el.innerHTML = '<span class="spinner"></span>' + esc(label || t('처리 중...'));
        else b.el.textContent = b.label;
      }
    });
  };
  hd.close = () => {
    if (closed) return;
    closed = true;
    ov.remove();
    const i = DIALOGS.indexOf(hd);
    if (i >= 0) DIALOGS.splice(i, 1);
    if (o.onClose) { try { o.onClose(hd); } catch (e) { /* a closing dialog has nothing left to report to */ } }
  };
  hd.isOpen = () => !closed;
  hd.primary = () => btnDefs.find((b) => b.primary);

  async function run(b) {
    if (busyOn || closed) return;
    if (!b.action) { hd.close(); return; }
    let r;
    try {
      r = await b.action(hd);
    } catch (e) {
      if (closed) return;
      hd.busy(false);
      showDialogError(hd, e && e.message ? e.message : String(e));
      return;
    }
    if (r !== false) hd.close();
  }
  hd.runPrimary = () => { const p = hd.primary(); if (p && p.el && !p.el.disabled) run(p); };

  hd.setTitle(o.title);
  body.innerHTML = o.body || '';
  hd.setButtons(o.buttons);
  hd.onKey = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      if (!o.noEscape) hd.close();
    } else if (e.key === 'Enter' && !e.isComposing) {
      const tg = e.target;
      if (tg && ov.contains(tg) && tg.tagName === 'INPUT' && tg.type !== 'checkbox' && tg.type !== 'radio' && tg.type !== 'button') {
        e.preventDefault();
        hd.runPrimary();
      }
    }
  };
  document.body.appendChild(ov);
  DIALOGS.push(hd);
  dlg.tabIndex = -1;
  if (o.onOpen) o.onOpen(hd);
  setTimeout(() => {
    if (closed) return;
    if (o.noFocus) { dlg.focus(); return; }
    const f = $$('input, select, textarea', body).find((x) => x.offsetParent !== null && !x.disabled && !x.readOnly &&
      x.type !== 'radio' && x.type !== 'checkbox' && x.type !== 'hidden');
    if (f) f.focus();
    else dlg.focus();
  }, 30);
  return hd;
}

// Dialogs open above the rest; only the top one takes keys, wherever the focus is.
window.addEventListener('keydown', (e) => {
  const top = DIALOGS[DIALOGS.length - 1];
  if (top) top.onKey(e);
}, true);

function showDialogError(hd, msg) {
  clearDialogError(hd);
  const bar = h2el(infobar('err', '', esc(msg)));
  bar.classList.add('dlg-err');
  hd.body.insertBefore(bar, hd.body.firstChild);
  hd.body.scrollTop = 0;
}
function clearDialogError(hd) { $$('.dlg-err', hd.body).forEach((x) => x.remove()); }

function alertDialog(title, html) {
  return new Promise((resolve) => {
    dialog({ title, body: '<p>' + html + '</p>', buttons: [{ label: t('확인'), primary: true }], onClose: () => resolve() });
  });
}
function confirmDialog(title, html, okLabel, danger) {
  return new Promise((resolve) => {
    let yes = false;
    dialog({
      title, body: '<p>' + html + '</p>', noFocus: true,
      buttons: [
        { label: okLabel || t('확인'), primary: true, danger: !!danger, action: () => { yes = true; } },
        { label: t('취소') },
      ],
      onClose: () => resolve(yes),
    });
  });
}
function closeAllDialogs(force) {
  DIALOGS.slice().forEach((d) => { if (force || !d.sticky) d.close(); });
}
function dialogOpen() { return DIALOGS.length > 0; }

function adminNote() {
  let txt = '';
  if (isWin()) txt = t('관리자 권한이 필요합니다. [사용자 계정 컨트롤] 창이 나타나면 [예]를 클릭하세요.');
  else if (isMac()) txt = t('관리자 권한이 필요합니다. 암호를 묻는 창이 나타나면 내 Mac의 로그인 암호를 입력하세요.');
  if (!txt) return '';
  return '<div class="adminnote">' + icon('shield') + '<span>' + esc(txt) + '</span></div>';
}

/* ---------- shell: view, navigation, routing ---------- */

const NAV = [
  { key: 'shares', label: N('내 폴더 공유'), icon: 'share' },
  { key: 'network', label: N('네트워크 컴퓨터'), icon: 'network' },
  { key: 'devices', label: N('프린터 및 스캐너'), icon: 'printer' },
  { key: 'things', label: N('기타 장치'), icon: 'router' },
  { key: 'diagnose', label: N('문제 해결'), icon: 'wrench' },
];

function setView(title, html) {
  const v = document.getElementById('view');
  v.innerHTML = '<div class="view-head"><button type="button" class="btn subtle icon menu-btn" title="' + esc(t('메뉴')) +
    '" aria-label="' + esc(t('메뉴')) + '">' + icon('menu', 'lg') + '</button>' +
    (title ? '<h1 class="view-title">' + esc(title) + '</h1>' : '') + '</div>' + html;
  $('.menu-btn', v).addEventListener('click', (e) => { e.stopPropagation(); document.body.classList.toggle('drawer'); });
}

function drawNav() {
  const s = S.session;
  const ver = encodeURIComponent(s.version || '');
  const sub = s.lang === 'ko' ? 'Vandrel - 폴더 공유 도우미' : t('폴더 공유 도우미');
  const blog = String(s.blog || '').replace(/^https?:\/\//, '');
  let html = '<div class="brand"><img src="/img/icon-64.png?v=' + ver + '" alt=""><div><div class="brand-name">' + esc(s.app) +
    '</div><div class="brand-sub">' + esc(sub) + '</div></div></div>' +
    '<div class="me"><div class="me-badge">' + icon(isMac() ? 'laptop' : 'computer') + '</div><div style="min-width:0">' +
    '<div class="me-name">' + esc(s.computer) + '</div><div class="me-kind">' + esc(osName(s.os)) + ' · ' + esc(t('내 컴퓨터')) + '</div></div></div>';
  NAV.forEach((n) => {
    html += '<button type="button" class="nav-item" data-page="' + n.key + '">' + icon(n.icon, 'lg') +
      '<span class="label">' + esc(t(n.label)) + '</span>' + (n.key === 'network' ? '<span class="nav-badge hidden" id="lostBadge"></span>' : '') + '</button>';
  });
  html += '<div class="nav-gap"></div>' +
    '<button type="button" class="site-card" id="siteCard" title="' + esc(t('반드렐 홈페이지를 기본 웹 브라우저에서 엽니다.')) + '">' +
    '<img src="/img/home.svg?v=' + ver + '" alt=""><div class="txt"><div class="name">' + esc(t('반드렐 홈페이지')) + '</div>' +
    '<div class="site-addr">' + esc(blog) + '</div></div>' + icon('open') + '</button>' +
    '<button type="button" class="nav-item" id="exitItem">' + icon('power', 'lg') + '<span class="label">' + esc(t('프로그램 종료')) + '</span></button>' +
    '<div class="nav-ver">' + esc(t('버전 {0}', s.version || '')) + '</div>';
  const nav = document.getElementById('nav');
  nav.innerHTML = html;
  nav.addEventListener('click', (e) => {
    document.body.classList.remove('drawer');
    const item = e.target.closest('[data-page]');
    if (item) { goPage(item.dataset.page); return; }
    if (e.target.closest('#siteCard')) {
      POST('/api/open-blog').catch((err) => toast(err.message, 'err'));
      return;
    }
    if (e.target.closest('#exitItem')) askExit();
  }, true);
  if (!document.querySelector('.drawer-shade')) {
    const shade = h2el('<div class="drawer-shade"></div>');
    shade.addEventListener('click', () => document.body.classList.remove('drawer'));
    document.getElementById('app').appendChild(shade);
  }
}

function markNav() {
  $$('#nav [data-page]').forEach((el) => el.classList.toggle('active', el.dataset.page === S.page));
}

function pageKey() {
  const h = location.hash || '';
  let key = '';
  if (h.startsWith('#/')) key = h.slice(2).split('/')[0];
  return SCREENS[key] ? key : 'shares';
}

function goPage(key) {
  if (!SCREENS[key]) key = 'shares';
  history.replaceState(null, '', '#/' + key);
  route();
}

function setDocKeys(fn) {
  if (S.docKeys) document.removeEventListener('keydown', S.docKeys);
  S.docKeys = fn || null;
  if (fn) document.addEventListener('keydown', fn);
}

function route() {
  const key = pageKey();
  S.page = key;
  markNav();
  closeAllDialogs(false);
  closeCtx();
  setDocKeys(null);
  document.getElementById('main').classList.remove('explorer');
  document.body.classList.remove('drawer');
  document.getElementById('main').scrollTop = 0;
  SCREENS[key]();
}

function pageComing(key) {
  const n = NAV.find((x) => x.key === key);
  setView(t(n.label), '<div class="card coming">' + icon(n.icon) + '<h2>' + esc(t('이 화면은 준비 중입니다.')) + '</h2>' +
    '<p class="muted">' + esc(t('다음 버전에서 이 기능을 사용할 수 있습니다. 지금은 [내 폴더 공유]에서 폴더를 공유할 수 있습니다.')) + '</p>' +
    '<button type="button" class="btn primary" id="toShares">' + esc(t('내 폴더 공유')) + '</button></div>');
  $('#toShares').addEventListener('click', () => goPage('shares'));
}

const SCREENS = {
  shares: () => pageShares(),
  network: () => pageComing('network'),
  devices: () => pageComing('devices'),
  things: () => pageComing('things'),
  diagnose: () => pageComing('diagnose'),
};

/* ---------- keep-alive, closed screen, exit, welcome ---------- */

function keepAlive() {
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
  es.addEventListener('quit', () => { es.close(); showClosed(); });
}

function showClosed(note) {
  if (note) S.quitNote = note;
  closeAllDialogs(true);
  closeCtx();
  setDocKeys(null);
  if (S.clientTimer) { clearInterval(S.clientTimer); S.clientTimer = 0; }
  S.page = 'closed';
  document.body.className = '';
  document.body.innerHTML = '<div class="closed" id="closed">' + icon('power') + '<h1>' + esc(t('반드렐가 종료되었습니다.')) + '</h1>' +
    (S.quitNote ? '<p>' + esc(S.quitNote) + '</p>' : '') +
    '<p>' + esc(t('설정한 폴더 공유는 그대로 유지됩니다. 이 창을 닫아도 됩니다.')) + '</p></div>';
}

async function askExit() {
  const ok = await confirmDialog(t('반드렐 종료'), esc(t('반드렐를 종료하시겠습니까?')) + '<br>' +
    esc(t('설정한 폴더 공유는 운영 체제가 계속 제공하므로 종료해도 다른 컴퓨터에서 계속 접속할 수 있습니다.')), t('종료'));
  if (!ok) return;
  try { await POST('/api/quit'); } catch (e) { /* the program may already be ending */ }
  try { window.close(); } catch (e) { /* a tab may refuse */ }
  setTimeout(() => showClosed(), 300);
}

function welcome() {
  dialog({
    wide: true,
    title: t('반드렐를 시작합니다'),
    noFocus: true,
    body: '<div class="welcome"><p>' + t('반드렐(Vandrel)는 Windows 끼리, Windows와 Mac, 그리고 Linux 사이의 <b>복잡한 폴더 공유</b>를 손쉽게 해 줍니다. 운영 체제의 공유 설정을 찾아다닐 필요가 없습니다.') + '</p>' +
      '<div class="card"><ol>' +
      '<li>' + t('<b>내 폴더 공유하기</b> — 탐색기에서 공유할 폴더를 선택하고 [공유]를 클릭하면 파일 공유 켜기, 방화벽, 계정 설정을 한 번에 처리합니다.') + '</li>' +
      '<li>' + t('<b>다른 컴퓨터에서 연결</b> — 화면에 표시되는 주소와 계정으로 Windows 탐색기나 Mac Finder에서 바로 엽니다.') + '</li>' +
      '<li>' + t('<b>다른 컴퓨터의 폴더 열기</b> — 네트워크의 컴퓨터를 찾아 공유 폴더에 연결합니다.') + '</li>' +
      '</ol></div>' + infobar('info', '', esc(t('설정한 공유는 운영 체제가 제공하므로, 반드렐를 종료해도 공유는 계속 유지됩니다.'))) + '</div>',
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
    toast(t('끊긴 네트워크 드라이브가 {0}개 있습니다. 여기를 클릭하면 [네트워크 컴퓨터]에서 다시 연결할 수 있습니다.', fmtNum(n)), 'warn', 10000,
      () => goPage('network'));
  }
}
function setLostBadge(n) {
  const b = document.getElementById('lostBadge');
  if (!b) return;
  b.textContent = n > 0 ? fmtNum(n) : '';
  b.title = t('끊긴 네트워크 드라이브');
  b.classList.toggle('hidden', !(n > 0));
}

async function boot() {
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
  S.locale = LOCALES[lang] || 'en-US';
  document.documentElement.lang = lang || 'ko';
  if (lang && lang !== 'ko') {
    try { S.dict = await GET('/api/i18n'); } catch (e) { S.dict = {}; }
  }
  document.title = (S.session.app || '') + ' - ' + (S.session.computer || '');
  drawNav();
  window.addEventListener('hashchange', route);
  route();
  if (S.session.firstRun) welcome();
  lostDriveCheck();
}

/* ======================================================================
   Share my folders
   ====================================================================== */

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
  return s.replace(/[\\/:*?"<>|[\]=;,+%#&]/g, '_');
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
  return { user: h.userName || '', pass: isMac() ? t('내 Mac의 로그인 암호') : t('Samba 암호') };
}
function winAddr(host, name) { return '\\\\' + host + '\\' + name; }
function smbAddr(host, name) { return 'smb://' + host + '/' + name; }

// A read-only box with its copy button; the narrow detail pane shows the button as an icon.
function copyRow(value, compact) {
  const label = esc(t('복사'));
  return '<div class="copyrow' + (compact ? ' compact' : '') + '"><input class="input" readonly value="' + esc(value) + '" spellcheck="false" title="' + esc(value) + '">' +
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
    '<li>' + (hasPass ? t('<b>네트워크 자격 증명 입력</b> 창에 아래 사용자 이름과 암호를 입력하고 [자격 증명 기억]을 선택합니다.') : esc(t('폴더가 바로 열립니다.'))) + '</li>' +
    '</ol></div>' +
    '<div class="card solid"><h3>' + icon('laptop', 'lg') + esc(t('Mac에서')) + '</h3><ol>' +
    '<li>' + t('Finder 메뉴 막대에서 <b>이동 &gt; 서버에 연결</b>(<span class="kbd">⌘K</span>)을 클릭합니다.') + '</li>' +
    '<li>' + esc(t('다음 주소를 입력하고 [연결]을 클릭합니다.')) + copyRow(m, true) + '</li>' +
    '<li>' + esc(hasPass ? t('[등록된 사용자]를 선택하고 아래 이름과 암호를 입력합니다.') : t('[게스트]를 선택하고 [연결]을 클릭합니다.')) + '</li>' +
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
    t('사용자 이름') + ': ' + si.user,
  ];
  if (si.pass) lines.push(t('암호') + ': ' + si.pass);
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
  if (isMac() && ov.host && ov.host.windowsSharingOk === false && visibleShares(ov).length) head += macBarHTML(ov, true);
  const k = (key) => ' (' + key + ')';
  head += '<div class="ex" id="ex">' +
    '<div class="ex-top">' +
    '<button type="button" class="btn subtle icon" id="exBack" title="' + esc(t('뒤로') + k('Alt+←')) + '">' + icon('left') + '</button>' +
    '<button type="button" class="btn subtle icon" id="exFwd" title="' + esc(t('앞으로') + k('Alt+→')) + '">' + icon('fwd') + '</button>' +
    '<button type="button" class="btn subtle icon" id="exUp" title="' + esc(t('상위 폴더로') + k('Alt+↑')) + '">' + icon('up') + '</button>' +
    '<button type="button" class="btn subtle icon" id="exRefresh" title="' + esc(t('새로 고침') + k('F5')) + '">' + icon('refresh') + '</button>' +
    '<div class="addr" id="exAddr" title="' + esc(t('클릭하면 주소를 직접 입력할 수 있습니다.')) + '"></div>' +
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

  $('#exBack').addEventListener('click', exBack);
  $('#exFwd').addEventListener('click', exFwd);
  $('#exUp').addEventListener('click', exUp);
  $('#exRefresh').addEventListener('click', exRefresh);
  const search = $('#exSearch');
  search.value = S.ex.filter;
  search.addEventListener('input', () => { S.ex.filter = search.value; drawList(); });
  const addr = $('#exAddr');
  addr.addEventListener('click', (e) => { if (!e.target.closest('.crumb') && !addr.classList.contains('editing')) editAddr(); });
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

function editAddr() {
  const a = $('#exAddr');
  a.classList.add('editing');
  a.innerHTML = '<input type="text" spellcheck="false" aria-label="' + esc(t('주소')) + '" placeholder="' +
    esc(isWin() ? t('예: C:\\Users\\사용자\\Documents') : t('예: /Users/사용자/Documents')) + '">';
  const inp = $('input', a);
  inp.value = S.ex.path;
  inp.focus();
  inp.select();
  let done = false;
  const finish = (go) => {
    if (done) return;
    done = true;
    const v = inp.value.trim();
    a.classList.remove('editing');
    drawAddr();
    if (go && v) exList(v);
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
    html = '<div class="dt-head">' + art('file').replace('class="art"', 'class="art" style="width:48px;height:48px"') + '<div><div class="dt-name">' + esc(sel.name) + '</div>' +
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
      html = '<div class="dt-head">' + art('shared').replace('class="art"', 'class="art" style="width:48px;height:48px"') + '<div><div class="dt-name">' + esc(tg.name) + '</div>' +
        '<div class="dt-sub">' + esc(where) + '</div></div></div>' +
        '<div class="state on"><div class="st-title">' + icon('ok') + esc(t('공유 중입니다')) + '</div><div class="small">' + esc(t('공유 이름: {0}', sh.name)) + '</div></div>' +
        '<div class="dt-pills"><span class="pill">' + esc(sh.readOnly ? t('읽기 전용') : t('읽기 및 쓰기')) + '</span>' +
        (sh.guest ? '<span class="pill blue">' + esc(t('암호 없이 접속 허용')) + '</span>' : '') + '</div>' +
        '<div class="dt-label">' + esc(t('Windows 파일 탐색기 주소')) + '</div>' + copyRow(winAddr(host, sh.name), true) +
        '<div class="dt-label">' + esc(t('Mac Finder [서버에 연결] 주소')) + '</div>' + copyRow(smbAddr(host, sh.name), true) +
        '<div class="dt-btns"><button type="button" class="btn primary" id="dtCopyHow" title="' + esc(t('메신저 등으로 상대방에게 보낼 수 있습니다.')) + '">' + icon('copy') + esc(t('접속 방법 복사')) + '</button>' +
        '<button type="button" class="btn" id="dtHow">' + esc(t('연결 방법 자세히 보기')) + '</button>' +
        '<button type="button" class="btn" id="dtEdit" title="' + esc(t('공유 이름, 권한을 변경합니다. 공유를 중지하지 않아도 됩니다.')) + '">' + icon('edit') + esc(t('공유 설정 변경')) + '</button>' +
        '<button type="button" class="btn danger" id="dtStop">' + esc(t('공유 중지')) + '</button></div>' +
        '<div class="dt-path">' + esc(tg.path) + '</div>';
    } else {
      const en = tg.entry;
      const pic = en && en.group && PLACE_ICONS[en.icon] ? '<div class="big">' + icon(PLACE_ICONS[en.icon]) + '</div>' : art('folder').replace('class="art"', 'class="art" style="width:48px;height:48px"');
      const mt = en ? en.mtime : 0;
      html = '<div class="dt-head">' + pic + '<div><div class="dt-name">' + esc(tg.name) + '</div><div class="dt-sub">' + esc(where) + '</div></div></div>' +
        '<div class="state"><div class="st-title">' + esc(t('공유하지 않은 폴더입니다.')) + '</div></div>' +
        '<p class="dt-note">' + esc(t('공유하면 같은 네트워크의 다른 컴퓨터(Windows, Mac, Linux)에서 이 폴더를 열 수 있습니다. 파일 공유 켜기, 방화벽, 계정 설정은 반드렐가 한 번에 처리합니다.')) + '</p>' +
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
  let html = '<span>' + esc(t('항목 {0}개', fmtNum(L.vis.length))) + '</span>';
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
  } else return;
  const r = $('#exList .ex-row.sel');
  if (r) r.scrollIntoView({ block: 'nearest' });
}

function sharesKeys(e) {
  if (dialogOpen() || S.page !== 'shares') return;
  if (e.key === 'F5') { e.preventDefault(); exRefresh(); return; }
  if (!e.altKey) return;
  if (e.key === 'ArrowLeft') { e.preventDefault(); exBack(); }
  else if (e.key === 'ArrowRight') { e.preventDefault(); exFwd(); }
  else if (e.key === 'ArrowUp') { e.preventDefault(); exUp(); }
}

/* ---------- context menu ---------- */

let CTX = null;
function closeCtx() {
  if (!CTX) return;
  CTX.el.remove();
  document.removeEventListener('mousedown', CTX.down, true);
  document.removeEventListener('keydown', CTX.key, true);
  window.removeEventListener('blur', CTX.blur);
  CTX = null;
}
function openCtx(x, y, en) {
  closeCtx();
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
  const el = h2el('<div class="ctx" role="menu"></div>');
  items.forEach((it) => {
    if (!it) { el.appendChild(document.createElement('hr')); return; }
    const b = h2el('<button type="button" role="menuitem">' + icon(it[1]) + '<span>' + esc(it[0]) + '</span></button>');
    b.addEventListener('click', () => { closeCtx(); it[2](); });
    el.appendChild(b);
  });
  document.body.appendChild(el);
  const r = el.getBoundingClientRect();
  el.style.left = Math.max(8, Math.min(x, window.innerWidth - r.width - 8)) + 'px';
  el.style.top = Math.max(8, Math.min(y, window.innerHeight - r.height - 8)) + 'px';
  CTX = {
    el,
    down: (e) => { if (!el.contains(e.target)) closeCtx(); },
    key: (e) => { if (e.key === 'Escape') { e.preventDefault(); closeCtx(); } },
    blur: () => closeCtx(),
  };
  document.addEventListener('mousedown', CTX.down, true);
  document.addEventListener('keydown', CTX.key, true);
  window.addEventListener('blur', CTX.blur);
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
  const ok = await confirmDialog(t('공유 중지'), esc(t("'{0}' 폴더의 공유를 중지하시겠습니까?", sh.name)) + '<br>' +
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
  const ov = S.overview;
  const h = ov.host || {};
  const W = WIZ;
  Object.assign(W, {
    step: 1, path: '', name: '', nameTouched: false, readOnly: false,
    access: isWin() ? 'account' : 'mine', account: h.shareAccount || 'share', password: '', password2: '',
  });
  if (path) { W.path = path; W.name = proposeName(path); W.step = 2; }
  const hd = dialog({ wide: true, onClose: () => { if (WIZ === W) WIZ = null; } });
  hd.el.querySelector('.dlg').classList.add('wizard');
  W.hd = hd;
  wizDraw(W);
}

function wizStrip(step) {
  const names = [t('폴더'), t('공유 방법'), t('설정 확인'), t('완료')];
  return '<div class="steps">' + names.map((n, i) => {
    const k = i + 1;
    const cls = k < step ? 'done' : k === step ? (step === 4 ? 'done cur' : 'cur') : '';
    return (i ? '<span class="step-line"></span>' : '') + '<span class="step ' + cls + '"><span class="num">' + (k < step || step === 4 ? icon('check') : k) + '</span><span class="lbl">' + esc(n) + '</span></span>';
  }).join('') + '</div>';
}

function wizDraw(W) {
  const hd = W.hd;
  const h = (S.overview && S.overview.host) || {};
  const titles = { 1: t('1단계: 공유할 폴더 선택'), 2: t('2단계: 공유 방법 선택'), 3: t('3단계: 설정 확인'), 4: t('공유가 완료되었습니다') };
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
      { label: t('다음 >'), primary: true, action: () => { if (!W.path) throw new Error(t('공유할 폴더를 선택하세요.')); W.step = 2; wizDraw(W); return false; } },
      cancel,
    ]);
  } else if (W.step === 2) {
    body += '<div class="field"><label for="wzName">' + esc(t('공유 이름')) + '</label><input class="input" id="wzName" maxlength="80" spellcheck="false" value="' + esc(W.name) + '">' +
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
          : t('다른 컴퓨터에서 사용자 이름 <b>{0}</b>과(와) Samba 암호를 입력하여 접속합니다.', esc(h.userName || '')), true) +
        choiceHTML('wzAccess', 'guest', W.access === 'guest', t('암호 없이 접속 허용(게스트)'),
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
      if (box) { box.classList.toggle('off', W.access !== 'account'); box.inert = W.access !== 'account'; }
    }));
    const box = $('#wzAccBox', hd.body);
    if (box) box.inert = W.access !== 'account';
    const bindIn = (id, key) => { const i = $('#' + id, hd.body); if (i) i.addEventListener('input', () => { W[key] = i.value; }); };
    bindIn('wzAcc', 'account'); bindIn('wzPw', 'password'); bindIn('wzPw2', 'password2');
    hd.setButtons([
      back,
      { label: t('다음 >'), primary: true, action: () => { wizCheck2(W, h); W.step = 3; wizDraw(W); return false; } },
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
    checks.push(W.readOnly ? t("'{0}' 폴더를 읽기 전용으로 공유합니다.", W.name.trim()) : t("'{0}' 폴더를 읽기 및 쓰기로 공유합니다.", W.name.trim()));
    body += '<p>' + esc(t('다음 설정을 적용합니다. 내용이 맞으면 [공유 시작]을 클릭하세요.')) + '</p>' +
      '<div class="card solid"><dl class="review"><dt>' + esc(t('폴더')) + '</dt><dd id="rvPath">' + esc(W.path) + '</dd>' +
      '<dt>' + esc(t('공유 이름')) + '</dt><dd id="rvName">' + esc(W.name.trim()) + '</dd>' +
      '<dt>' + esc(t('권한')) + '</dt><dd>' + esc(W.readOnly ? t('읽기 전용') : t('읽기 및 쓰기')) + '</dd>' +
      '<dt>' + esc(t('접속 방법')) + '</dt><dd>' + esc(accessText) + '</dd></dl></div>' +
      '<div class="sec-title">' + esc(t('변경되는 설정')) + '</div><ul class="checks">' + checks.map((c) => '<li>' + icon('check') + '<span>' + esc(c) + '</span></li>').join('') + '</ul>' +
      adminNote() + '<div id="wzWorking"></div>';
    hd.body.innerHTML = body;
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
    if (r.manual) body += '<div class="wz-manual">' + infobar('warn', t('추가 작업 필요'), esc(typeof r.manual === 'string' ? r.manual : (r.message || ''))) + '</div>';
    if (Array.isArray(r.steps) && r.steps.length) body += '<ul class="checks small">' + r.steps.map((s) => '<li>' + icon('check') + '<span>' + esc(s) + '</span></li>').join('') + '</ul>';
    body += '<div class="sec-title">' + esc(t('다른 컴퓨터에서 연결하는 방법')) + '</div>' + connHTML(share, ov, hint);
    hd.body.innerHTML = body;
    bindConn(hd.body, share, ov, hint);
    hd.setButtons([{ label: t('완료'), primary: true, action: () => { refreshShares(); } }]);
    hd.body.scrollTop = 0;
  }
}

function choiceHTML(name, value, on, title, text, textIsHTML) {
  return '<label class="choice' + (on ? ' on' : '') + '"><input type="radio" name="' + name + '" value="' + value + '"' + (on ? ' checked' : '') + '>' +
    '<span><span class="ch-title">' + esc(title) + '</span>' + (text ? '<br><span class="ch-text">' + (textIsHTML ? text : esc(text)) + '</span>' : '') + '</span></label>';
}
function markChoices(root) { $$('.choice', root).forEach((c) => c.classList.toggle('on', $('input', c).checked)); }
function pwField(id, label, value) {
  return '<div class="field"><label for="' + id + '">' + esc(label) + '</label><input class="input" type="password" id="' + id + '" autocomplete="new-password" value="' + esc(value) + '"></div>';
}

function wizCheck2(W, h) {
  checkShareName(W.name);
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

async function wizStart(W) {
  const hd = W.hd;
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
  let body = '<div class="card solid"><div class="field-label">' + esc(t('폴더')) + '</div><div class="mono" style="word-break:break-all">' + esc(sh.path) + '</div></div>' +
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
    '<div class="pickbox hidden" id="mvBox"></div><div id="mvPicker"></div>' + adminNote();
  const hd = dialog({ wide: true, title: t('공유한 폴더를 찾을 수 없음'), body });
  const box = $('#mvBox', hd.body);
  const drawBox = () => {
    box.classList.toggle('hidden', !chosen);
    box.innerHTML = chosen ? art('folder') + '<span class="mono">' + esc(chosen) + '</span>' : '';
  };
  const choose = (p) => { chosen = p; drawBox(); setBtns(); };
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
        folderPicker($('#mvPicker', hd.body), '', choose);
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
      t('사용자 이름: <b>{0}</b>', esc(h.userName || '')) + (h.userDisplay ? ' <span class="muted">(' + esc(h.userDisplay) + ')</span>' : '') + '</div>' +
      '<div class="small muted">' + esc(isMac() ? t('다른 컴퓨터에서 이 사용자 이름과 내 Mac의 로그인 암호로 접속합니다.') : t('다른 컴퓨터에서 이 사용자 이름과 Samba 암호로 접속합니다.')) + '</div></div>' +
      (isMac() ? '<div class="row-side">' + (h.windowsSharingOk ? '<span class="pill ok">' + esc(t('Windows에서 접속 가능')) + '</span>' : '<span class="pill warn">' + esc(t('Windows 접속 설정 필요')) + '</span>') + '</div>' : '') +
      '</div></div>';
    if (isMac() && h.windowsSharingOk === false) body += macBarHTML(ov, false);
  } else {
    if (h.shareAccountExists) {
      body += '<div class="row"><div class="row-icon">' + icon('key', 'xl') + '</div><div class="row-main"><div>' + t('공유 전용 계정: <b>{0}</b>', esc(h.shareAccount || '')) + '</div>' +
        '<div class="small muted">' + esc(t('반드렐가 만든 계정입니다. 내 컴퓨터의 로그인 화면에는 표시되지 않으며, 다른 컴퓨터에서 공유 폴더에 접속할 때만 사용합니다.')) + '</div></div>' +
        '<div class="row-side"><button type="button" class="btn" id="acPw">' + esc(t('암호 변경')) + '</button><button type="button" class="btn subtle icon" id="acDel" title="' + esc(t('계정 삭제')) + '">' + icon('trash') + '</button></div></div>';
    }
    body += '<div class="row"><div class="row-icon">' + icon('computer', 'xl') + '</div><div class="row-main"><div>' + t('내 컴퓨터의 계정: <b>{0}</b>', esc(h.userName || '')) + '</div>' +
      '<div class="small muted">' + esc(h.microsoftAccount ? t('Microsoft 계정으로 로그인 중입니다. 다른 컴퓨터에서는 이메일 주소와 Microsoft 계정 암호를 입력합니다(PIN은 사용할 수 없습니다).')
        : t('Windows 로그인 암호를 입력합니다. 암호가 없는 계정은 다른 컴퓨터에서 사용할 수 없습니다.')) + '</div></div></div></div>';
  }
  const hd = dialog({ wide: true, noFocus: true, title: t('다른 컴퓨터에서 접속할 때 사용하는 계정'), body, buttons: [{ label: t('닫기'), primary: true }] });
  bindMacBar(hd.body);
  const del = $('#acDel', hd.body), pw = $('#acPw', hd.body);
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

// In-page folder picker: every folder the user enters is handed to onPick.
function folderPicker(container, start, onPick) {
  if (!container) return;
  container.innerHTML = '<div class="picker"><div class="picker-bar">' +
    '<button type="button" class="btn subtle icon pk-up" title="' + esc(t('상위 폴더')) + '">' + icon('up') + '</button>' +
    '<div class="picker-path"><bdi class="pk-path"></bdi></div>' +
    '<button type="button" class="btn subtle pk-new">' + icon('newfolder') + esc(t('새 폴더')) + '</button></div>' +
    '<div class="picker-list"></div></div>';
  const up = $('.pk-up', container), nw = $('.pk-new', container), pathEl = $('.pk-path', container), list = $('.picker-list', container);
  let cur = null, req = 0;
  async function load(p) {
    const my = ++req;
    list.innerHTML = loadingHTML();
    let r;
    try {
      r = await GET('/api/fs/list?path=' + encodeURIComponent(p || ''));
    } catch (e) {
      if (my !== req) return;
      list.innerHTML = '<div class="picker-none">' + esc(e.message) + '</div>';
      return;
    }
    if (my !== req) return;
    cur = r;
    const top = !r.path;
    up.disabled = top;
    nw.disabled = top;
    pathEl.textContent = top ? t('빠른 위치') : r.path;
    let html = '';
    if (top) {
      const sec = (title, arr) => (arr && arr.length ? '<div class="ex-group">' + esc(title) + '</div>' + arr.map((x) =>
        '<button type="button" class="lp" data-path="' + esc(x.path) + '" title="' + esc(x.path) + '">' + icon(PLACE_ICONS[x.icon] || 'folder') + '<span class="nm">' + esc(x.name) + '</span></button>').join('') : '');
      html = sec(t('빠른 위치'), r.places) + sec(t('드라이브'), r.drives);
    } else {
      const dirs = r.dirs || [];
      html = dirs.length ? dirs.map((x) => '<button type="button" class="lp" data-path="' + esc(x.path) + '" title="' + esc(x.path) + '">' + art('folder') + '<span class="nm">' + esc(x.name) + '</span></button>').join('')
        : '<div class="picker-none">' + esc(t('하위 폴더가 없습니다. 현재 폴더가 선택되었습니다.')) + '</div>';
      onPick(r.path);
    }
    list.innerHTML = html;
    $$('.lp', list).forEach((b) => b.addEventListener('click', () => load(b.dataset.path)));
  }
  up.addEventListener('click', () => { if (cur && cur.path) load(cur.parent || ''); });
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

// Read-only copy boxes select their whole text on a click.
document.addEventListener('click', (e) => {
  const i = e.target && e.target.closest ? e.target.closest('.copyrow input') : null;
  if (i) i.select();
});

boot();
