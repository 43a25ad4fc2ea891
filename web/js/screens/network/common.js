/* What the parts of the network screen share: whether an answer is still for the screen on
   show, a button's busy state, and the names of computers and connections as people know them. */
import { S } from '../../core/state.js';
import { esc } from '../../core/i18n.js';
import { announce } from '../../core/dom.js';

export function shown(entry) { return S.page === 'network' && (entry === undefined || entry === S.netEntry); }

export function spin(btn, label) {
  const old = btn.innerHTML;
  btn.disabled = true;
  btn.innerHTML = '<span class="spinner"></span>' + esc(label);
  announce(label);
  return () => { if (btn.isConnected) { btn.disabled = false; btn.innerHTML = old; } };
}

export function compName(c) { return c.name || c.ip; }

// A connection as people know it: the share on the computer; the mount point only when unnamed.
export function connName(c) { return c.name || c.local; }
