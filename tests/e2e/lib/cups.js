// A private CUPS scheduler, a real driverless printer (ippeveprinter) in a network namespace
// of its own joined to the tests' namespace by the LAN veth pair, and SANE's test backend,
// for the printers screen. Everything runs inside the namespace run-netns made.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const H = require('./harness');

const PRINTER_IP = '192.168.77.20';
const LAN_PEER = 'vdui1';

function cupsConf(dir) {
  return [
    'LogLevel warn',
    // 127.0.0.1:631 over TCP: `cupsctl --share-printers` rewrites the listen lines to port 631.
    'Listen 127.0.0.1:631',
    'Browsing No',
    'BrowseLocalProtocols none',
    'DefaultAuthType Basic',
    'WebInterface No',
    '<Location />', '  Order allow,deny', '  Allow all', '</Location>',
    '<Policy default>',
    '  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default CUPS-Get-Devices>',
    '    AuthType Default', '    Require user @SYSTEM', '    Order deny,allow', '  </Limit>',
    '  <Limit All>', '    Order deny,allow', '  </Limit>',
    '</Policy>', '',
  ].join('\n');
}

function filesConf(dir) {
  return [
    'SystemGroup root',
    'ServerRoot ' + path.join(dir, 'etc'),
    'RequestRoot ' + path.join(dir, 'spool'),
    'TempDir ' + path.join(dir, 'spool', 'tmp'),
    'CacheDir ' + path.join(dir, 'cache'),
    'StateDir ' + path.join(dir, 'state'),
    'ServerBin /usr/lib/cups',
    'DataDir /usr/share/cups',
    'AccessLog ' + path.join(dir, 'log', 'access_log'),
    'ErrorLog ' + path.join(dir, 'log', 'error_log'),
    'PageLog ' + path.join(dir, 'log', 'page_log'),
    'FileDevice No', '',
  ].join('\n');
}

async function startCups() {
  const dir = H.tmpDir('cups');
  fs.chmodSync(dir, 0o755);
  for (const d of ['etc', 'spool/tmp', 'cache', 'state/certs', 'log', 'sane']) fs.mkdirSync(path.join(dir, d), { recursive: true });
  fs.chmodSync(path.join(dir, 'spool', 'tmp'), 0o1777);
  for (const d of ['etc', 'spool', 'state']) fs.chmodSync(path.join(dir, d), 0o755);
  fs.writeFileSync(path.join(dir, 'etc', 'cupsd.conf'), cupsConf(dir));
  fs.writeFileSync(path.join(dir, 'etc', 'cups-files.conf'), filesConf(dir));
  fs.writeFileSync(path.join(dir, 'etc', 'client.conf'), 'ServerName 127.0.0.1:631\n');
  fs.writeFileSync(path.join(dir, 'sane', 'dll.conf'), 'test\n');
  const env = {
    CUPS_SERVER: '127.0.0.1:631',
    CUPS_SERVERROOT: path.join(dir, 'etc'),
    CUPS_STATEDIR: path.join(dir, 'state'),
    SANE_CONFIG_DIR: path.join(dir, 'sane'),
  };
  const proc = spawn('cupsd', ['-f', '-c', path.join(dir, 'etc', 'cupsd.conf'), '-s', path.join(dir, 'etc', 'cups-files.conf')],
    { stdio: 'ignore', detached: true });
  proc.unref();
  const run = (prog, args) => execFileSync(prog, args, { env: { ...process.env, ...env }, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  await H.waitFor(() => { try { return run('lpstat', ['-r']).trim() === 'scheduler is running'; } catch (e) { return false; } },
    15000, 'cupsd to answer');
  return {
    env, dir, run,
    async stop() {
      try { process.kill(-proc.pid, 'SIGTERM'); } catch (e) { /* gone */ }
      await H.sleep(300);
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// ippeveprinter in a network and UTS namespace of its own (its host name is the printer's
// name), reached over the LAN pair's second end, with a private D-Bus it insists on.
async function startPrinter(name) {
  H.ensureLan();
  const dir = H.tmpDir('ipp');
  fs.mkdirSync(path.join(dir, 'spool'));
  fs.writeFileSync(path.join(dir, 'dbus.conf'), [
    '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
    '<busconfig><type>system</type><listen>unix:path=' + path.join(dir, 'bus') + '</listen><auth>EXTERNAL</auth>',
    '<policy context="default"><allow user="*"/><allow own="*"/>',
    '<allow send_type="method_call"/><allow send_type="method_return"/><allow send_type="signal"/><allow send_type="error"/>',
    '<allow receive_type="method_call"/><allow receive_type="method_return"/><allow receive_type="signal"/><allow receive_type="error"/>',
    '</policy></busconfig>', ''].join('\n'));
  const script = [
    'set -e',
    'while ! ip link show ' + LAN_PEER + ' >/dev/null 2>&1; do sleep 0.05; done',
    'ip link set lo up',
    'ip addr add ' + PRINTER_IP + '/24 dev ' + LAN_PEER,
    'ip link set ' + LAN_PEER + ' up',
    'hostname "$1"',
    'dbus-daemon --nofork --config-file="$2/dbus.conf" & ',
    'while [ ! -S "$2/bus" ]; do sleep 0.05; done',
    'exec env DBUS_SYSTEM_BUS_ADDRESS="unix:path=$2/bus" ippeveprinter -r off -c /bin/true ' +
      '-f application/pdf,image/pwg-raster,image/urf -k -d "$2/spool" -M Vandrel -m "Lab Printer" -p 631 "$1"',
  ].join('\n');
  const proc = spawn('unshare', ['--net', '--uts', '--', 'sh', '-c', script, 'sh', name, dir], { stdio: 'ignore', detached: true });
  proc.unref();
  // Once the shell runs, unshare has made the namespace; then the pair's second end moves in.
  await H.waitFor(() => {
    try { return fs.readFileSync('/proc/' + proc.pid + '/comm', 'utf8').trim() === 'sh'; } catch (e) { return false; }
  }, 5000, 'the printer namespace');
  await H.waitFor(() => {
    try { execFileSync('ip', ['link', 'set', LAN_PEER, 'netns', String(proc.pid)], { stdio: 'ignore' }); return true; } catch (e) { return false; }
  }, 5000, 'the printer namespace');
  await H.waitFor(async () => {
    try { const r = await fetch('http://' + PRINTER_IP + ':631/'); return r.status > 0; } catch (e) { return false; }
  }, 15000, 'ippeveprinter to listen');
  return {
    ip: PRINTER_IP, spool: path.join(dir, 'spool'),
    async stop() {
      try { process.kill(-proc.pid, 'SIGTERM'); } catch (e) { /* gone */ }
      await H.sleep(300);
      try { process.kill(-proc.pid, 'SIGKILL'); } catch (e) { /* gone */ }
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startCups, startPrinter, PRINTER_IP };
