/* Lists that follow what changes while their screen is open: one event stream
   (GET /api/events) for the topics a screen follows ("discovery", "printers", "shares",
   ...), a quiet refresh at most every 30 s while the page is visible, and nothing
   while it is hidden (the stream closes, so the program stops watching too); when the page
   shows again the screen reads once. follow() returns the function that stops following. */

import { t, esc, fmtNum } from './i18n.js';

const QUIET_MS = 30000;

let source = null;
const followers = new Set();

function open() {
  if (source || document.hidden || !followers.size) return;
  source = new EventSource('/api/events');
  const topics = new Set();
  followers.forEach((f) => f.topics.forEach((x) => topics.add(x)));
  topics.forEach((topic) => source.addEventListener(topic, () => {
    followers.forEach((f) => { if (f.topics.includes(topic)) f.call(topic); });
  }));
}

function close() {
  if (source) { source.close(); source = null; }
}

function reopen() { close(); open(); }

document.addEventListener('visibilitychange', () => {
  if (document.hidden) {
    close();
    return;
  }
  open();
  followers.forEach((f) => f.call('shown'));
});

// onChange(topic) runs on every change of a followed topic, with 'quiet' for the quiet
// refresh and 'shown' when the page shows again after being hidden.
export function follow(topics, onChange, opts) {
  const quiet = !(opts && opts.quiet === false);
  const f = {
    topics,
    call: (why) => { try { onChange(why); } catch (e) { /* the next change draws again */ } },
    timer: 0,
  };
  if (quiet) {
    // The timer runs always but calls only while visible, so a hidden page costs nothing.
    f.timer = setInterval(() => { if (!document.hidden) f.call('quiet'); }, QUIET_MS);
  }
  followers.add(f);
  reopen();
  return () => {
    if (!followers.delete(f)) return;
    clearInterval(f.timer);
    if (followers.size) reopen(); else close();
  };
}

// For the page tests: whether the stream is open.
export function following() { return !!source; }

// "Searching... N s left" in el until endsAt (ms since the epoch), redrawn each second while
// el is on the page; answers the timer, for the screen to clear when its run is over.
export function runCountdown(el, endsAt) {
  const tick = () => {
    const left = Math.max(0, Math.ceil((Number(endsAt) - Date.now()) / 1000));
    el.innerHTML = '<span class="spinner"></span>' + esc(left > 0 ? t('찾는 중... {0}초 남음', fmtNum(left)) : t('찾는 중...'));
  };
  tick();
  const timer = setInterval(() => { if (el.isConnected) tick(); else clearInterval(timer); }, 1000);
  return timer;
}
