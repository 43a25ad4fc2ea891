/* The context menu: contextMenu(x, y, items) opens a menu at a point (kept inside the window);
   each item is [label, icon name, action] and null draws a separator. The first item takes the
   focus and arrow keys move between items. A click elsewhere, Escape, Tab or leaving the
   window closes it; closeCtx() closes it from outside (screen changes). */
import { esc } from './i18n.js';
import { icon } from './icons.js';
import { h2el } from './dom.js';

let CTX = null;

export function closeCtx() {
  if (!CTX) return;
  CTX.el.remove();
  document.removeEventListener('mousedown', CTX.down, true);
  document.removeEventListener('keydown', CTX.key, true);
  window.removeEventListener('blur', CTX.blur);
  CTX = null;
}

export function contextMenu(x, y, items) {
  closeCtx();
  const back = document.activeElement;
  const el = h2el('<div class="ctx" role="menu"></div>');
  items.forEach((it) => {
    if (!it) { el.appendChild(document.createElement('hr')); return; }
    const b = h2el('<button type="button" role="menuitem">' + icon(it[1]) + '<span>' + esc(it[0]) + '</span></button>');
    b.addEventListener('click', () => { closeCtx(); if (back && back.focus && document.body.contains(back)) back.focus(); it[2](); });
    el.appendChild(b);
  });
  document.body.appendChild(el);
  const r = el.getBoundingClientRect();
  el.style.left = Math.max(8, Math.min(x, window.innerWidth - r.width - 8)) + 'px';
  el.style.top = Math.max(8, Math.min(y, window.innerHeight - r.height - 8)) + 'px';
  CTX = {
    el,
    down: (e) => { if (!el.contains(e.target)) closeCtx(); },
    key: (e) => menuKeys(e, el, back),
    blur: () => closeCtx(),
  };
  document.addEventListener('mousedown', CTX.down, true);
  document.addEventListener('keydown', CTX.key, true);
  window.addEventListener('blur', CTX.blur);
  const first = el.querySelector('button');
  if (first) first.focus();
}

// Arrow keys, Home and End move between the items; Tab closes the menu.
function menuKeys(e, el, back) {
  const items = Array.from(el.querySelectorAll('button'));
  const i = items.indexOf(document.activeElement);
  let to = -1;
  if (e.key === 'ArrowDown') to = i < 0 ? 0 : (i + 1) % items.length;
  else if (e.key === 'ArrowUp') to = i <= 0 ? items.length - 1 : i - 1;
  else if (e.key === 'Home') to = 0;
  else if (e.key === 'End') to = items.length - 1;
  else if (e.key === 'Escape' || e.key === 'Tab') {
    e.preventDefault();
    closeCtx();
    if (back && back.focus) back.focus();
    return;
  } else return;
  e.preventDefault();
  e.stopPropagation();
  if (items[to]) items[to].focus();
}
