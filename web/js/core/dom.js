/* Small DOM helpers: $ and $$ (query one / all), h2el (HTML to one element), loadingHTML and
   emptyHTML (the loading and empty states), and the form pieces dialogs share: choiceHTML
   (a radio card), markChoices and pwField. */
import { t, esc } from './i18n.js';
import { icon } from './icons.js';

export function $(sel, root) { return (root || document).querySelector(sel); }
export function $$(sel, root) { return Array.from((root || document).querySelectorAll(sel)); }
export function h2el(html) { const d = document.createElement('div'); d.innerHTML = html; return d.firstElementChild; }
export function loadingHTML(text) {
  const shown = text || t('불러오는 중...');
  announce(shown);
  return '<div class="loading"><span class="spinner"></span><span>' + esc(shown) + '</span></div>';
}
// The page's one live region: what is put here (searching, counting down, adding) is read
// out by screen readers; a region drawn anew with each change would be missed.
export function announce(text) {
  let el = document.getElementById('srStatus');
  if (!el) {
    el = document.createElement('div');
    el.id = 'srStatus';
    el.className = 'sr-only';
    el.setAttribute('role', 'status');
    document.body.appendChild(el);
  }
  if (el.textContent !== text) el.textContent = text;
}
export function emptyHTML(ic, html) { return '<div class="empty">' + icon(ic) + '<div>' + html + '</div></div>'; }

export function choiceHTML(name, value, on, title, text, textIsHTML) {
  return '<label class="choice' + (on ? ' on' : '') + '"><input type="radio" name="' + name + '" value="' + value + '"' + (on ? ' checked' : '') + '>' +
    '<span><span class="ch-title">' + esc(title) + '</span>' + (text ? '<br><span class="ch-text">' + (textIsHTML ? text : esc(text)) + '</span>' : '') + '</span></label>';
}
export function markChoices(root) { $$('.choice', root).forEach((c) => c.classList.toggle('on', $('input', c).checked)); }
export function pwField(id, label, value) {
  return '<div class="field"><label for="' + id + '">' + esc(label) + '</label><input class="input" type="password" id="' + id + '" autocomplete="new-password" value="' + esc(value) + '"></div>';
}

