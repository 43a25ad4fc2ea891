/* Dialogs: dialog(options) returns a handle (el, body, close, busy, setTitle, setButtons,
   runPrimary); alertDialog, confirmDialog (yields true only for the confirming button),
   showDialogError / clearDialogError, closeAllDialogs(force), dialogOpen, adminNote (the
   administrator line for Windows and Mac hosts) and resultToast (an action's answer shown as
   a toast, or as an "추가 작업 필요" alert when the user must finish by hand). Only the top
   dialog takes keys: Escape closes, Enter in a text box runs the primary button. */
import { isWin, isMac } from './state.js';
import { t, esc } from './i18n.js';
import { icon } from './icons.js';
import { $, $$, h2el } from './dom.js';
import { toast, infobar } from './toasts.js';

const DIALOGS = [];

export function dialog(o) {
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

export function showDialogError(hd, msg) {
  clearDialogError(hd);
  const bar = h2el(infobar('err', '', esc(msg)));
  bar.classList.add('dlg-err');
  hd.body.insertBefore(bar, hd.body.firstChild);
  hd.body.scrollTop = 0;
}
export function clearDialogError(hd) { $$('.dlg-err', hd.body).forEach((x) => x.remove()); }

export function alertDialog(title, html) {
  return new Promise((resolve) => {
    dialog({ title, body: '<p>' + html + '</p>', buttons: [{ label: t('확인'), primary: true }], onClose: () => resolve() });
  });
}
export function confirmDialog(title, html, okLabel, danger) {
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
export function closeAllDialogs(force) {
  DIALOGS.slice().forEach((d) => { if (force || !d.sticky) d.close(); });
}
export function dialogOpen() { return DIALOGS.length > 0; }

export function adminNote() {
  let txt = '';
  if (isWin()) txt = t('관리자 권한이 필요합니다. [사용자 계정 컨트롤] 창이 나타나면 [예]를 클릭하세요.');
  else if (isMac()) txt = t('관리자 권한이 필요합니다. 암호를 묻는 창이 나타나면 내 Mac의 로그인 암호를 입력하세요.');
  if (!txt) return '';
  return '<div class="adminnote">' + icon('shield') + '<span>' + esc(txt) + '</span></div>';
}

export function resultToast(res, fallback) {
  res = res || {};
  if (res.manual) {
    alertDialog(t('추가 작업 필요'), esc(res.message || ''));
    return;
  }
  if (res.message || fallback) toast(res.message || fallback, 'ok');
}
