/* Start-up guard: a classic script that runs before the page's modules. Chromium drops the
   requests in flight whenever the computer's network changes (a cable plugged in, Wi-Fi
   joining at login), even those to this computer's own address. One page module lost that
   way stops the whole page before any of it runs: the page then loads itself again, at most
   three times in a row (app.js clears the count once it runs; nothing has opened the alive
   stream by then, so the reload cannot end the program). A lost style sheet is asked for
   again in place, up to three times, since the page may already be running. */
(function () {
  var KEY = 'vdStartRetries';
  document.addEventListener('error', function (e) {
    var el = e.target;
    if (!el || !el.tagName) return;
    if (el.tagName === 'SCRIPT' && el.type === 'module') {
      var n = 0;
      try { n = Number(sessionStorage.getItem(KEY) || 0); sessionStorage.setItem(KEY, String(n + 1)); } catch (err) { n = 3; }
      if (n >= 3) return;
      setTimeout(function () { location.reload(); }, 300 * (n + 1));
    } else if (el.tagName === 'LINK' && el.rel === 'stylesheet') {
      var tries = Number(el.getAttribute('data-tries') || 0);
      if (tries >= 3) return;
      setTimeout(function () {
        var base = el.getAttribute('data-href') || el.href;
        var again = document.createElement('link');
        again.rel = 'stylesheet';
        again.setAttribute('data-tries', String(tries + 1));
        again.setAttribute('data-href', base);
        again.href = base + (base.indexOf('?') < 0 ? '?' : '&') + 'retry=' + (tries + 1);
        el.parentNode.insertBefore(again, el.nextSibling);
        el.parentNode.removeChild(el);
      }, 300 * (tries + 1));
    }
  }, true);
})();
