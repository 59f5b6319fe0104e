// A Sedona application in the running program (copy_app.sasm), driven by
// the BACnet client and by rdom requests sent with curl: it holds AO1
// under wire-sheet control and copies AV1 into it every scan, and copies
// web component 0 into web component 1, counting its scans in web
// component 2.
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');

const { PropertyIdentifier: P, ObjectType, ApplicationTag: T } = require('@bacnet-js/client');

const { Device, waitFor, workingFolder } = require('./device');

const AO1 = { type: ObjectType.ANALOG_OUTPUT, instance: 2 };
const AV1 = { type: ObjectType.ANALOG_VALUE, instance: 5 };
const PROPERTY_ERROR = 2;
const WRITE_ACCESS_DENIED = 40;
const SEDONA_PRIORITY = 3;
const SCANS_MS = 20000;

let device;
let client;

const at = () => device.address();
const read = async (object, property) => (await client.readProperty(at(), object, property)).values;
const presentValue = async (object) => (await read(object, P.PRESENT_VALUE))[0].value;
const writeReal = (object, value) =>
    client.writeProperty(at(), object, P.PRESENT_VALUE, [{ type: T.REAL, value }], { priority: 8 });

const rdom = (body) => device.rdom(body);

async function component(k) {
    const reply = await rdom(`<rdom fcn="get" doc="webv" path="c[${k}]/val"/>`);
    const m = /^<rdom rsp="ack">(.*)<\/rdom>$/.exec(reply);
    assert.ok(m, reply);
    return Number(m[1]);
}

before(async () => {
    const image = process.env.QX_COPY_APP;
    if (!image) throw new Error('QX_COPY_APP is not set: run these tests through ctest');
    device = await Device.start(workingFolder({ image, webc: '<webc>\n\t<c>0</c>\n\t<c>0</c>\n\t<c>0</c>\n</webc>\n' }));
    client = await device.client();
    assert.ok(await waitFor(10000, async () => (await component(2)) > 0), `the application scans:\n${device.out}`);
});

after(async () => {
    if (client) client.close();
    if (!device) return;
    await device.stop();
    assert.deepEqual(device.frames('_ws.malformed || _ws.expert.severity == error'), []);
    assert.equal(device.exitCode, 0, device.out);
    assert.doesNotMatch(device.out, /Cannot run VM/);
    device.remove();
});

// A count read after a change means the scan after the next one started
// after it: by then the application has acted on the change.
async function twoScans() {
    const counted = await component(2);
    let count;
    assert.ok(await waitFor(SCANS_MS, async () => (count = await component(2)) >= counted + 2), 'it keeps scanning');
    return { counted, count };
}

test('AV1 written by BACnet is in AO1 by the next scan, at the Sedona priority', async () => {
    for (const value of [7.25, 3.5, 0]) {
        await writeReal(AV1, value);
        const { counted, count } = await twoScans();
        assert.equal(await presentValue(AO1), value, `copied by scan ${count}, written after scan ${counted}`);
        const slots = (await read(AO1, P.PRIORITY_ARRAY)).map((v) => v.value);
        assert.deepEqual(slots.slice(0, SEDONA_PRIORITY), [null, null, value]);
    }
});

test('a BACnet write to the point under wire-sheet control is refused with write-access-denied', async () => {
    await writeReal(AV1, 6);
    await twoScans();
    assert.equal(await presentValue(AO1), 6);
    const refused = await writeReal(AO1, 1).then(() => 'no error', (e) => e.message);
    assert.equal(refused, `BacnetError - Class:${PROPERTY_ERROR} - Code:${WRITE_ACCESS_DENIED}`);
    await twoScans();
    assert.equal(await presentValue(AO1), 6, 'the copy stays');
});

test('a web component set through rdom is read back by the application within one scan', async () => {
    for (const value of [12.5, -3.25]) {
        assert.equal(await rdom(`<rdom fcn="set" doc="webv" path="c[0]/val">${value}</rdom>`), '<rdom rsp="ack"/>');
        const { counted, count } = await twoScans();
        assert.equal(await component(1), value, `copied by scan ${count}, set after scan ${counted}`);
    }
});
