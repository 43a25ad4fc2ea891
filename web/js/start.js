/* Start-up guard: a classic script that runs before the page's modules. One module or style
   sheet that cannot be fetched stops the whole page before any of it runs, and Chromium drops
   the requests in flight whenever the computer's network changes (a cable plugged in, Wi-Fi
   joining at login), even those to this computer's own address. The page then loads itself
   again, at most three times in a row; app.js clears the count once it runs. */
(function () {
  var KEY = 'vdStartRetries';
  document.addEventListener('error', function (e) {
    var el = e.target;
    var mod = el && el.tagName === 'SCRIPT' && el.type === 'module';
    var css = el && el.tagName === 'LINK' && el.rel === 'stylesheet';
    if (!mod && !css) return;
    var n = 0;
    try { n = Number(sessionStorage.getItem(KEY) || 0); sessionStorage.setItem(KEY, String(n + 1)); } catch (err) { n = 3; }
    if (n >= 3) return;
    setTimeout(function () { location.reload(); }, 300 * (n + 1));
  }, true);
})();
