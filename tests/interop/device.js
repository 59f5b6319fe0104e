// The real program in a temporary working folder, listening on loopback on
// a free port, with a tshark capture of everything sent to or from that
// port. The program and the platform-definition encoder come from the
// build (QX_QUARVEX_BIN, QX_PLATDEF_BIN), the model fixture from the
// source tree (QX_SOURCE_DIR).
'use strict';

const assert = require('node:assert/strict');
const { execFile, spawn, spawnSync } = require('node:child_process');
const dgram = require('node:dgram');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { promisify } = require('node:util');

const BUILD = '3.1.0-KA-X';

function required(name) {
    const value = process.env[name];
    if (!value) throw new Error(`${name} is not set: run these tests through ctest`);
    return value;
}

// Capture markers go from this address to themselves: no test's traffic
// uses it.
const MARKER_IP = '127.0.0.254';

// What the device at 127.0.0.1:port sends and what reaches it, and no
// other test's traffic that happens to use the same port number on
// another loopback address; and the capture's own markers.
function ownTraffic(port, markerPort) {
    return `udp and ((src host 127.0.0.1 and src port ${port}) or ` +
        `(dst port ${port} and (dst host 127.0.0.1 or dst host 127.255.255.255)) or ` +
        `(src host ${MARKER_IP} and src port ${markerPort}))`;
}

// Ports no other test process is handed while this one runs, reserved by
// the wrapper ctest starts node with (reserve_ports, QX_TEST_PORTS).
const reservedPorts = required('QX_TEST_PORTS').split(',').map(Number);
async function freePort() {
    const port = reservedPorts.shift();
    if (!port) throw new Error('every port of QX_TEST_PORTS is in use: reserve more in tests/interop/CMakeLists.txt');
    return port;
}

async function waitFor(timeoutMs, cond) {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
        if (await cond()) return true;
        await new Promise((r) => setTimeout(r, 50));
    }
    return false;
}

// The main configuration: device 77 and one point of every type.
function chn(name, instance, type, chnType, extra = '') {
    return `\t\t<chn_cfg name="${name}" instance="${instance}">\n` +
        `\t\t\t<bac_type>${type}</bac_type>\n\t\t\t<chn_type>${chnType}</chn_type>\n` +
        `\t\t\t<bac_desc>${name} description</bac_desc>\n\t\t\t<bac_cov_inc>1.0</bac_cov_inc>\n` +
        `\t\t\t<initial_val>0</initial_val>\n\t\t\t<hoa_switch>AUTO</hoa_switch>\n` +
        `\t\t\t<override_val>0</override_val>\n${extra}` +
        '\t\t</chn_cfg>\n';
}

function orvCfg(sedona) {
    const keys = [`<enable_sedona>${sedona ? 1 : 0}</enable_sedona>`, '<enable_bacnet>1</enable_bacnet>',
        '<ip_addr>127.0.0.1</ip_addr>', '<bac_udp_port>47808</bac_udp_port>', '<netmask>255.0.0.0</netmask>',
        '<bac_acov>4</bac_acov>', '<bac_bcov>5</bac_bcov>', '<eeprom_timeout>0</eeprom_timeout>',
        '<web_user>owner</web_user>', '<web_passwd>secret</web_passwd>', '<bac_ife>WIRED</bac_ife>',
        '<enable_modbus>0</enable_modbus>', '<enable_wallset>0</enable_wallset>', '<enable_p2p>0</enable_p2p>',
        '<enable_mstp>0</enable_mstp>'];
    return '<orv_cfg instance="77" name="Interop device">\n' +
        keys.map((k) => `\t${k}\n`).join('') +
        '\t<unit_cfg type="PLATFORM">\n' +
        chn('AI1', 1, 'ANALOG_INPUT', 'INPUT_10A', '\t\t\t<bac_units>DEGREES_CELSIUS</bac_units>\n') +
        chn('AO1', 2, 'ANALOG_OUTPUT', 'OUTPUT_10A', '\t\t\t<bac_units>PERCENT</bac_units>\n') +
        chn('BI1', 3, 'BINARY_INPUT', 'INPUT_5D') +
        chn('BO1', 4, 'BINARY_OUTPUT', 'OUTPUT_RLY') +
        '\t</unit_cfg>\n\t<unit_cfg type="VIRTUAL">\n' +
        chn('AV1', 5, 'ANALOG_VALUE', 'VIRTUAL', '\t\t\t<bac_units>NO_UNITS</bac_units>\n') +
        chn('BV1', 6, 'BINARY_VALUE', 'VIRTUAL') +
        '\t</unit_cfg>\n</orv_cfg>\n';
}

// A working folder of the model fixture with the configuration above;
// with options.image (the path of a kits.scode) it runs that Sedona
// application, with options.webc its web components.
function workingFolder(options = {}) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-interop-'));
    const build = path.join(dir, 'platforms', BUILD);
    fs.mkdirSync(path.join(dir, 'logs'), { recursive: true });
    fs.mkdirSync(path.join(dir, 'html'), { recursive: true });
    fs.mkdirSync(build, { recursive: true });
    fs.writeFileSync(path.join(dir, 'logs', 'log_cfg.xml'),
        '<log_cfg>\n\t<file_size>1000000</file_size>\n\t<bkp_qty>2</bkp_qty>\n</log_cfg>\n');
    fs.writeFileSync(path.join(dir, 'html', 'index.html'), '<html></html>\n');
    fs.writeFileSync(path.join(build, 'platformManifest.xml'), '<platformManifest platformId="interop"/>\n');
    fs.writeFileSync(path.join(build, 'orv_cfg.xml'), orvCfg(options.image));
    fs.writeFileSync(path.join(build, 'webc.xml'), options.webc || '<webc>\n\t<c>1</c>\n</webc>\n');
    if (options.image) {
        fs.copyFileSync(options.image, path.join(build, 'kits.scode'));
        fs.writeFileSync(path.join(build, 'app.sab'), '');
    }
    encodePlatDef(path.join(required('QX_SOURCE_DIR'), 'tests', 'core', 'fixtures', 'plat_def.xml'), build);
    return { dir, build: BUILD, cfgPath: path.join(build, 'orv_cfg.xml') };
}

function encodePlatDef(xml, buildDir) {
    const r = spawnSync(required('QX_PLATDEF_BIN'), ['encode', xml, path.join(buildDir, 'plat_def.bin')]);
    if (r.status !== 0) throw new Error(`platdef failed: ${r.stderr}`);
}

// A copy of the sample working folder, its orv_cfg.xml passed through edit;
// the Sedona application is switched off (the sample's image is made by
// the build, not kept in samples/).
const SAMPLE_BUILD = '2.4.1-OV-1000';
function sampleFolder(edit) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qx-interop-sample-'));
    fs.cpSync(path.join(required('QX_SOURCE_DIR'), 'samples'), dir, { recursive: true });
    const build = path.join(dir, 'platforms', SAMPLE_BUILD);
    encodePlatDef(path.join(build, 'plat_def.xml'), build);
    const cfgPath = path.join(build, 'orv_cfg.xml');
    const cfg = fs.readFileSync(cfgPath, 'utf8').replace('<enable_sedona>1</enable_sedona>', '<enable_sedona>0</enable_sedona>');
    fs.writeFileSync(cfgPath, edit(cfg));
    return { dir, build: SAMPLE_BUILD, cfgPath };
}

let markers = 0; // unique in the process, so an older file never matches

class Device {
    // Starts the capture, then the program in the folder (by default the
    // model fixture's); resolves once it runs its main loop.
    static async start(folder = workingFolder()) {
        const d = await Device.launch(folder);
        if (d.running) return d;
        await d.stop();
        throw new Error(`the program did not start:\n${d.out}`);
    }

    static async launch(folder) {
        const d = new Device();
        d.port = await freePort();
        d.dir = folder.dir;
        d.cfgPath = folder.cfgPath;
        d.pcap = path.join(d.dir, 'wire.pcapng');
        fs.rmSync(d.pcap, { force: true });
        d.marker = dgram.createSocket('udp4');
        await new Promise((resolve) => d.marker.bind(0, MARKER_IP, resolve));
        d.tshark = spawn('tshark', ['-q', '-i', 'lo', '-f', ownTraffic(d.port, d.marker.address().port), '-w', d.pcap],
            { stdio: 'ignore' });
        if (!(await d.mark())) {
            d.tshark.kill('SIGKILL');
            d.marker.close();
            throw new Error('tshark did not start capturing (scripts/deps.sh installs it)');
        }
        d.out = '';
        d.webPort = await freePort();
        d.program = spawn(required('QX_QUARVEX_BIN'), [`-build=${folder.build}`, `-bac_ip=127.0.0.1:${d.port}`,
            '-bac_mask=255.0.0.0', `-web_port=${d.webPort}`, '-no_browser'], { cwd: d.dir });
        d.program.stdout.on('data', (b) => { d.out += b.toString(); });
        d.program.stderr.on('data', (b) => { d.out += b.toString(); });
        d.exited = new Promise((resolve) => d.program.on('exit', (code) => resolve(code)));
        await waitFor(20000, () => d.out.includes('Entering main loop\n') || d.program.exitCode !== null);
        d.running = d.out.includes('Entering main loop\n') && d.program.exitCode === null;
        return d;
    }

    address() { return { address: `127.0.0.1:${this.port}` }; }

    // Sends markers until one is in the capture file: everything after the
    // first one seen is captured, everything before the last one sent is
    // written.
    async mark() {
        const token = Buffer.from(`qx-capture-marker ${process.pid} ${++markers}`);
        const { port } = this.marker.address();
        return waitFor(20000, () => {
            this.marker.send(token, port, MARKER_IP);
            return fs.existsSync(this.pcap) && fs.readFileSync(this.pcap).includes(token);
        });
    }

    // The reply body of an rdom request sent with curl.
    async rdom(body) {
        const { stdout } = await promisify(execFile)('curl', ['-s', '-S', '--max-time', '10', '-u', 'owner:secret',
            '--data-binary', body, `http://127.0.0.1:${this.webPort}/`]);
        return stdout;
    }

    // A BACnet client on 127.0.0.2 whose broadcasts reach this device.
    async client() {
        const Bacnet = require('@bacnet-js/client').default;
        const client = new Bacnet({
            port: await freePort(),
            interface: '127.0.0.2',
            broadcastAddress: `127.255.255.255:${this.port}`,
            apduTimeout: 3000,
        });
        await new Promise((resolve) => client.once('listening', resolve));
        return client;
    }

    // Ends the program with the kill marker, then the capture.
    async stop() {
        if (this.program.exitCode === null) {
            fs.writeFileSync(path.join(this.dir, 'emu-kill'), '');
            const code = await Promise.race([this.exited, new Promise((r) => setTimeout(() => r('timeout'), 20000))]);
            if (code === 'timeout') this.program.kill('SIGKILL');
            this.exitCode = code;
        }
        if (this.tshark.exitCode !== null) return;
        const caughtUp = await this.mark();
        this.tshark.kill('SIGINT');
        await new Promise((r) => (this.tshark.exitCode !== null ? r() : this.tshark.on('exit', r)));
        this.marker.close();
        if (!caughtUp) throw new Error('the capture did not catch up');
    }

    // The captured frames that match a display filter, one line each of
    // the fields asked for.
    frames(filter, fields = ['frame.number', 'ip.src', 'ip.dst', '_ws.col.Info']) {
        const args = ['-r', this.pcap, '-d', `udp.port==${this.port},bvlc`, '-Y',
            `(${filter}) && !(ip.src == ${MARKER_IP})`, '-T', 'fields'];
        for (const f of fields) args.push('-e', f);
        const r = spawnSync('tshark', args, { encoding: 'utf8' });
        if (r.status !== 0) throw new Error(`tshark -r failed: ${r.stderr}`);
        return r.stdout.split('\n').filter((l) => l.length > 0);
    }

    savedCfg() { return fs.readFileSync(this.cfgPath, 'utf8'); }

    remove() { fs.rmSync(this.dir, { recursive: true, force: true }); }

    // Stops the program, then asks of its capture that every frame decodes
    // cleanly and that at least `minimum` frames match `filter`, and of the
    // program a clean exit; removes the folder.
    async finish(filter, minimum, what) {
        await this.stop();
        const bad = this.frames('_ws.malformed || _ws.expert.severity == error');
        assert.deepEqual(bad, [], 'every frame decodes cleanly');
        assert.ok(this.frames(filter).length >= minimum, what);
        assert.equal(this.exitCode, 0, this.out);
        this.remove();
    }
}

module.exports = { Device, freePort, sampleFolder, waitFor, workingFolder };
