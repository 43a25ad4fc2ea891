// Helpers the page tests share: the dictionary, and the steps every flow starts with.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const H = require('./harness');

const EN = JSON.parse(fs.readFileSync(path.join(H.ROOT, 'locales', 'en.json'), 'utf8'));

// The page's own particle choice (web/js/core/korean.js), so expected Korean texts read as
// the page shows them ("'LabJet'을", not "'LabJet'을(를)").
const withParticles = (() => {
  const src = fs.readFileSync(path.join(H.ROOT, 'web', 'js', 'core', 'korean.js'), 'utf8').replace(/^export /gm, '');
  return new Function(src + '\nreturn withParticles;')();
})();

// The text the page shows for a Korean source text in the given language. A text missing
// from the dictionary fails here, since the English page would then show Korean.
function tr(lang, ko, ...args) {
  let s = ko;
  if (lang === 'en') {
    s = EN[ko];
    assert.ok(s, 'missing from locales/en.json: ' + ko);
  }
  // A count text: the form the language's plural rule picks for {0}, as the page's tn does.
  s = s.replace(/\{0, plural,((?:\s*(?:zero|one|two|few|many|other|=\d+)\s*\{[^{}]*\})+)\s*\}/g, (m, forms) => {
    const map = {};
    for (const f of forms.matchAll(/(zero|one|two|few|many|other|=\d+)\s*\{([^{}]*)\}/g)) map[f[1]] = f[2];
    const n = Number(args[0]);
    const form = map['=' + n] ?? map[new Intl.PluralRules(lang === 'en' ? 'en-US' : 'ko-KR').select(n)] ?? map.other ?? '';
    return form.split('#').join(String(args[0]));
  });
  args.forEach((a, i) => { s = s.split('{' + i + '}').join(String(a)); });
  return withParticles(s);
}

// Opens the page and waits until the alive stream is up and the shares screen is drawn.
async function openPage(app, opts) {
  const b = await H.launch(opts);
  try {
    await b.page.goto(app.url);
    // Drawn, though below 720 px it waits in the closed drawer.
    await b.page.waitForSelector('#nav .nav-item', { state: 'attached' });
  } catch (e) {
    console.log((await b.describe()).replace(/^/gm, '# '));
    await b.close(); // a page that never came up must not leave its browser behind
    throw e;
  }
  return b;
}

async function dismissWelcome(page, lang) {
  const btn = page.locator('.dlg-foot .btn', { hasText: tr(lang, '시작하기') });
  await btn.click();
  await page.waitForSelector('.overlay', { state: 'detached' });
}

// On English screens no Korean may be left (folder names in the tests are English).
async function noKorean(page, lang, where) {
  if (lang !== 'en') return;
  const left = await H.koreanLeft(page);
  assert.deepEqual(left, [], 'Korean text left on the English screen (' + where + ')');
}

function dlgButton(page, lang, ko) {
  return page.locator('.overlay:last-child .dlg-foot .btn', { hasText: tr(lang, ko) });
}

module.exports = { EN, tr, withParticles, openPage, dismissWelcome, noKorean, dlgButton };
