// The accessibility check itself: it finds an icon-only button without a name and a dialog
// without one, so the clean results of the other page tests mean something; dialogs keep
// the keyboard inside them and busy dialogs say what they are doing to screen readers.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const H = require('./lib/harness');
const { openPage, dlgButton, tr } = require('./lib/flows');

H.assertIsolated();
H.ensureLan();

describe('accessibility check', () => {
  let app, b;
  before(async () => {
    app = await H.startApp({ lang: 'en' });
    b = await openPage(app, { locale: 'en-US' });
    await b.page.locator('.overlay .dlg-head').waitFor();
  });
  after(async () => {
    if (b) await b.close();
    if (app) await app.stop();
  });

  test('the welcome dialog passes and is named by its title', async () => {
    const { page } = b;
    assert.deepEqual(await H.axeViolations(page), []);
    const name = await page.evaluate(() => {
      const d = document.querySelector('.overlay [role=dialog]');
      const id = d.getAttribute('aria-labelledby');
      return id && document.getElementById(id).textContent;
    });
    assert.equal(name, tr('en', '반드렐을 시작합니다'));
  });

  test('an icon-only button without a name fails, and the failure names it', async () => {
    const { page } = b;
    await page.evaluate(() => {
      const btn = document.createElement('button');
      btn.id = 'unnamedProbe';
      btn.className = 'icon-btn';
      btn.innerHTML = '<svg width="16" height="16" aria-hidden="true"><circle cx="8" cy="8" r="6"/></svg>';
      document.querySelector('.overlay .dlg-body').appendChild(btn);
    });
    const found = await H.axeViolations(page);
    assert.deepEqual(found.map((v) => v.id), ['button-name']);
    assert.match(found[0].nodes[0], /#unnamedProbe/);
    await assert.rejects(H.a11y(page, 'probe'), /button-name/);
    await page.evaluate(() => document.getElementById('unnamedProbe').remove());
  });

  test('a dialog without a name fails', async () => {
    const { page } = b;
    await page.evaluate(() => {
      const d = document.querySelector('.overlay [role=dialog]');
      d.dataset.was = d.getAttribute('aria-labelledby');
      d.removeAttribute('aria-labelledby');
    });
    assert.deepEqual((await H.axeViolations(page)).map((v) => v.id), ['aria-dialog-name']);
    await page.evaluate(() => {
      const d = document.querySelector('.overlay [role=dialog]');
      d.setAttribute('aria-labelledby', d.dataset.was);
    });
  });

  test('Tab and Shift+Tab stay inside the dialog', async () => {
    const { page } = b;
    const inside = () => page.evaluate(() => !!document.activeElement.closest('.overlay [role=dialog]'));
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Tab');
      assert.ok(await inside(), 'Tab ' + (i + 1) + ' left the dialog');
    }
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press('Shift+Tab');
      assert.ok(await inside(), 'Shift+Tab ' + (i + 1) + ' left the dialog');
    }
  });

  test('a busy dialog and a searching text are told to screen readers (live regions)', async () => {
    const { page } = b;
    const got = await page.evaluate(async () => {
      const dialogs = await import('/js/core/dialogs.js');
      const dom = await import('/js/core/dom.js');
      const hd = dialogs.dialog({ title: 'Probe', buttons: [{ label: 'Go', primary: true }] });
      hd.busy(true, 'Installing...');
      const st = hd.el.querySelector('.dlg-status');
      const busy = { role: st.getAttribute('role'), text: st.textContent };
      hd.busy(false);
      const idle = st.textContent;
      hd.close();
      dom.loadingHTML('Searching...');
      const live = document.getElementById('srStatus');
      return { busy, idle, loading: { role: live.getAttribute('role'), text: live.textContent } };
    });
    assert.deepEqual(got, { busy: { role: 'status', text: 'Installing...' }, idle: '', loading: { role: 'status', text: 'Searching...' } });
  });
});
