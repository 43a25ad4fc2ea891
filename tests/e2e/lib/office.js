// The page lab: the answers of a small office's network, handed to the page in place of the
// program's own (the page tests' namespace has no network of its own), as they would come
// from a finished search. Used by the page tests and by the README's screenshots
// (tests/e2e/screenshots.js).
'use strict';

const json = (route, body) => route.fulfill({ contentType: 'application/json', body: JSON.stringify(body) });

// The computers, devices, printers and scanners of the office. With drives, also two mapped
// network drives (one lost) and the answer of a speed test.
async function officeAnswers(page, lang, opts) {
  const ko = lang === 'ko';
  const hosts = ['DESKTOP-SALES', 'DESKTOP-ACCOUNTS', 'MacBook-Design', 'NAS-Office', 'LAPTOP-MEETING', 'PC-RECEPTION', 'WORKSTATION-CAD', 'iMac-Studio'];
  const comps = hosts.map((name, i) => ({ ip: '192.168.77.' + (20 + i), name, os: /Mac/.test(name) ? 'macos' : /NAS/.test(name) ? 'linux' : 'windows', kinds: ['computer'] }));
  const things = [
    ['router', ko ? '공유기' : 'Router', 'ipTIME A3004NS-M'], ['nas', 'NAS', 'Synology DS920+'], ['printer', ko ? '프린터' : 'Printer', 'Brother HL-L2350DW'],
    ['camera', ko ? '카메라' : 'Camera', 'Hikvision DS-2CD'], ['tv', 'TV', 'LG webOS TV 43UN7300'], ['phone', ko ? '휴대폰' : 'Phone', 'Galaxy S23'],
    ['other', ko ? '기타' : 'Other', 'Philips Hue Bridge'], ['printer', ko ? '프린터' : 'Printer', 'HP LaserJet Pro M404'],
    ['nas', 'NAS', 'QNAP TS-253D'], ['tv', 'TV', 'Samsung The Frame'],
  ].map(([kind, label, name], i) => ({ ip: '192.168.77.' + (i ? 40 + i : 1), kind, label, name, gateway: i === 0, ports: [] }));
  const printer = (name, i) => ({ name: name.replace(/ /g, '_'), display: name, model: name, location: '', status: ko ? '준비됨' : 'Ready', statusKey: 'idle', default: i === 0, shared: i === 1, jobs: 0 });
  await page.route((u) => u.pathname === '/api/network/devices', (r) => json(r, { devices: comps, running: false }));
  await page.route((u) => u.pathname === '/api/network/shares', (r) => {
    const host = JSON.parse(r.request().postData() || '{}').host;
    json(r, { host, shares: [{ name: 'Projects', comment: '' }, { name: 'Scans', comment: '' }], printers: [] });
  });
  await page.route((u) => u.pathname === '/api/things', (r) => json(r, { devices: things, running: false }));
  await page.route((u) => u.pathname === '/api/printers', (r) => json(r, {
    printers: ['Brother HL-L2350DW series', 'HP LaserJet Pro M404', 'Canon iR-ADV C3530'].map(printer),
    network: [{ name: 'EPSON ET-4850 Series', ip: '192.168.77.61', model: 'EPSON ET-4850', uri: 'ipp://192.168.77.61/ipp/print', installed: false }],
  }));
  await page.route((u) => u.pathname === '/api/scanners', (r) => json(r, { scanners: [{ name: 'Brother MFC-L2710DW', model: 'MFC-L2710DW', host: '192.168.77.62', network: true }] }));
  if (!(opts && opts.drives)) return;
  await page.route((u) => u.pathname === '/api/network/connections', (r) => json(r, {
    connections: [
      { name: 'Projects', local: '/run/user/1000/gvfs/smb-share:server=192.168.77.20,share=projects', remote: 'smb://192.168.77.20/Projects',
        address: '\\\\DESKTOP-SALES\\Projects', status: ko ? '연결됨' : 'Connected', lost: false },
      { name: 'Scans', local: '/run/user/1000/gvfs/smb-share:server=192.168.77.23,share=scans', remote: 'smb://192.168.77.23/Scans',
        address: '\\\\NAS-Office\\Scans', status: '', lost: true },
    ],
  }));
  await page.route((u) => u.pathname === '/api/network/speedtest', (r) => json(r, { writeMBps: 38.4, readMBps: 61.2 }));
}

module.exports = { officeAnswers };
