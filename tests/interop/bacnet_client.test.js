// The running program against an independent BACnet client: discovery,
// the Device object, every point type's properties, commands with
// priorities, persisted writes and communication control. Replies the
// device broadcasts never reach the client on its own loopback address;
// they are checked in the capture, which must decode every frame without
// a malformed or expert-error field.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, test } = require('node:test');

const Bacnet = require('@bacnet-js/client').default;
const { PropertyIdentifier: P, ObjectType, ApplicationTag: T } = require('@bacnet-js/client');
const enums = require('@bacnet-js/client');
const services = require('@bacnet-js/client/dist/lib/services');
const baApdu = require('@bacnet-js/client/dist/lib/apdu');
const baAsn1 = require('@bacnet-js/client/dist/lib/asn1');
const baNpdu = require('@bacnet-js/client/dist/lib/npdu');

const { Device, freePort, sampleFolder, waitFor } = require('./device');

const DEVICE = { type: ObjectType.DEVICE, instance: 77 };
const AI1 = { type: ObjectType.ANALOG_INPUT, instance: 1 };
const AO1 = { type: ObjectType.ANALOG_OUTPUT, instance: 2 };
const BI1 = { type: ObjectType.BINARY_INPUT, instance: 3 };
const BO1 = { type: ObjectType.BINARY_OUTPUT, instance: 4 };
const AV1 = { type: ObjectType.ANALOG_VALUE, instance: 5 };
const BV1 = { type: ObjectType.BINARY_VALUE, instance: 6 };

const PROPERTY_ERROR = 2;
const OBJECT_ERROR = 1;
const WRITE_ACCESS_DENIED = 40;
const UNKNOWN_OBJECT = 31;
const VALUE_OUT_OF_RANGE = 37;

let device;
let client;

before(async () => {
    device = await Device.start();
    client = await device.client();
});

after(async () => {
    if (client) client.close();
    if (!device) return;
    await device.finish('bvlc', 51, 'the capture holds the exchanges');
});

const at = () => device.address();
const read = (object, property, options) => client.readProperty(at(), object, property, options);
const first = (result) => result.values[0].value;

function errorOf(promise) {
    return promise.then(() => 'no error', (e) => e.message);
}
const bacnetError = (cls, code) => `BacnetError - Class:${cls} - Code:${code}`;

test('Who-Is to the device alone: I-Am with its instance, max APDU, segmentation and vendor', async () => {
    const iams = [];
    const listener = (m) => iams.push(m.payload);
    client.on('iAm', listener);
    client.whoIs(at());
    client.whoIs(at(), { lowLimit: 77, highLimit: 77 });
    client.whoIs(at(), { lowLimit: 0, highLimit: 76 });
    // Requests are handled in order: any I-Am comes before this reply.
    await read(DEVICE, P.OBJECT_IDENTIFIER);
    client.removeListener('iAm', listener);
    assert.equal(iams.length, 2, 'the range 0..76 gets no answer');
    for (const iam of iams) {
        assert.equal(iam.deviceId, 77);
        assert.equal(iam.maxApdu, 1476);
        assert.equal(iam.segmentation, 3, 'no segmentation');
        assert.equal(iam.vendorId, 0);
    }
});

test('a broadcast Who-Is is answered by a broadcast I-Am', async () => {
    client.whoIs();
    const answered = () => device.frames(
        `bacapp.unconfirmed_service == 0 && ip.src == 127.0.0.1 && ip.dst == 127.255.255.255`);
    // The first is the start-up I-Am.
    assert.ok(await waitFor(20000, () => answered().length >= 2), answered().join('\n'));
});

// Who-Has through the client's own encoders; the I-Have is a broadcast.
function whoHas(objectId, objectName) {
    const buffer = client._getApduBuffer(at());
    baNpdu.encode(buffer, 0, at(), null, 255, 0, 0);
    baApdu.encodeUnconfirmedServiceRequest(buffer, 0x10, 7);
    services.WhoHas.encode(buffer, -1, -1, objectId, objectName);
    client.sendBvlc(at(), buffer);
}

test('Who-Has by name and by identifier: I-Have', async () => {
    whoHas({ type: 0, instance: 0 }, 'BV1');
    whoHas(AO1);
    whoHas({ type: 0, instance: 0 }, 'Interop device');
    whoHas({ type: 0, instance: 0 }, 'nobody');
    const ihaves = () => device.frames('bacapp.unconfirmed_service == 1 && ip.src == 127.0.0.1',
        ['ip.dst', 'bacapp.instance_number', 'bacapp.objectType', 'bacapp.string_character_set', '_ws.col.Info']);
    // Requests are handled in order, and the capture holds what came before
    // its marker.
    await read(DEVICE, P.OBJECT_IDENTIFIER);
    assert.ok(await device.mark(), 'the capture caught up');
    const lines = ihaves();
    assert.equal(lines.length, 3, lines.join('\n'));
    assert.match(lines[0], /^127\.255\.255\.255\t77,6\t8,5\t/);
    assert.match(lines[0], /binary-value,6/);
    assert.match(lines[1], /^127\.255\.255\.255\t77,2\t8,1\t/);
    assert.match(lines[2], /^127\.255\.255\.255\t77,77\t8,8\t/);
});

test('every Device property', async () => {
    const values = {};
    const list = [P.OBJECT_IDENTIFIER, P.OBJECT_NAME, P.OBJECT_TYPE, P.SYSTEM_STATUS, P.VENDOR_NAME,
        P.VENDOR_IDENTIFIER, P.MODEL_NAME, P.FIRMWARE_REVISION, P.APPLICATION_SOFTWARE_VERSION, P.DESCRIPTION,
        P.PROTOCOL_VERSION, P.PROTOCOL_REVISION, P.PROTOCOL_SERVICES_SUPPORTED,
        P.PROTOCOL_OBJECT_TYPES_SUPPORTED, P.OBJECT_LIST, P.MAX_APDU_LENGTH_ACCEPTED, P.SEGMENTATION_SUPPORTED,
        P.LOCAL_TIME, P.LOCAL_DATE, P.UTC_OFFSET, P.DAYLIGHT_SAVINGS_STATUS, P.APDU_TIMEOUT,
        P.NUMBER_OF_APDU_RETRIES, P.DEVICE_ADDRESS_BINDING, P.DATABASE_REVISION, P.ACTIVE_COV_SUBSCRIPTIONS,
        P.PROPERTY_LIST];
    for (const id of list) values[id] = (await read(DEVICE, id)).values;
    const one = (id) => values[id][0].value;
    assert.deepEqual(one(P.OBJECT_IDENTIFIER), DEVICE);
    assert.equal(one(P.OBJECT_NAME), 'Interop device');
    assert.equal(one(P.OBJECT_TYPE), ObjectType.DEVICE);
    assert.equal(one(P.SYSTEM_STATUS), 0);
    assert.equal(one(P.VENDOR_NAME), 'Brevant, Inc.');
    assert.equal(one(P.VENDOR_IDENTIFIER), 0);
    assert.equal(one(P.MODEL_NAME), 'Quarvex');
    assert.equal(one(P.FIRMWARE_REVISION), '3.1.0', 'the build folder\'s revision');
    assert.equal(one(P.APPLICATION_SOFTWARE_VERSION), '1.2.28');
    assert.equal(one(P.DESCRIPTION), 'BAcnet controller');
    assert.equal(one(P.PROTOCOL_VERSION), 1);
    assert.equal(one(P.PROTOCOL_REVISION), 14);
    assert.equal(one(P.MAX_APDU_LENGTH_ACCEPTED), 1476);
    assert.equal(one(P.SEGMENTATION_SUPPORTED), 3);
    assert.equal(one(P.APDU_TIMEOUT), 3000);
    assert.equal(one(P.NUMBER_OF_APDU_RETRIES), 1);
    assert.equal(typeof one(P.UTC_OFFSET), 'number');
    assert.equal(typeof one(P.DAYLIGHT_SAVINGS_STATUS), 'boolean');
    assert.equal(values[P.LOCAL_DATE][0].type, T.DATE);
    assert.equal(values[P.LOCAL_TIME][0].type, T.TIME);
    assert.ok(Math.abs(one(P.LOCAL_DATE).getFullYear() - new Date().getFullYear()) <= 1);
    assert.equal(values[P.DEVICE_ADDRESS_BINDING].length, 0, 'an empty list');
    assert.equal(values[P.ACTIVE_COV_SUBSCRIPTIONS].length, 0, 'none');
    assert.equal(typeof one(P.DATABASE_REVISION), 'number');

    // The client keeps bit strings low bit first in each octet.
    const bits = (v) => {
        const set = [];
        v.value.forEach((octet, i) => { for (let b = 0; b < 8; ++b) if (octet & (1 << b)) set.push(i * 8 + b); });
        return { set, used: v.bitsUsed };
    };
    assert.deepEqual(bits(one(P.PROTOCOL_SERVICES_SUPPORTED)),
        { set: [5, 12, 14, 15, 16, 17, 20, 26, 32, 33, 34], used: 41 },
        'SubscribeCOV, ReadProperty, RPM, WriteProperty, WPM, DCC, ReinitializeDevice, I-Am, TimeSynchronization, Who-Has, Who-Is');
    assert.deepEqual(bits(one(P.PROTOCOL_OBJECT_TYPES_SUPPORTED)), { set: [0, 1, 2, 3, 4, 5, 8], used: 55 });

    const objects = values[P.OBJECT_LIST].map((v) => v.value);
    assert.deepEqual(objects, [DEVICE, AI1, AO1, BI1, BO1, AV1, BV1]);
    assert.equal(first(await read(DEVICE, P.OBJECT_LIST, { arrayIndex: 0 })), 7);
    assert.deepEqual(first(await read(DEVICE, P.OBJECT_LIST, { arrayIndex: 1 })), DEVICE);
    assert.deepEqual(first(await read(DEVICE, P.OBJECT_LIST, { arrayIndex: 4 })), BI1);
    assert.equal(await errorOf(read(DEVICE, P.OBJECT_LIST, { arrayIndex: 8 })), bacnetError(PROPERTY_ERROR, 42));

    assert.deepEqual(values[P.PROPERTY_LIST].map((v) => v.value),
        [112, 121, 120, 70, 44, 12, 28, 98, 139, 97, 96, 76, 62, 107, 57, 56, 119, 24, 11, 73, 30, 155, 152]);
    assert.deepEqual(first(await read({ type: 8, instance: 4194303 }, P.OBJECT_IDENTIFIER)), DEVICE,
        'the wildcard instance');
});

// The property identifiers of one object in a ReadPropertyMultiple reply.
async function selected(object, selector) {
    const reply = await client.readPropertyMultiple(at(), [{ objectId: object, properties: [{ id: selector }] }]);
    assert.equal(reply.values.length, 1);
    assert.deepEqual(reply.values[0].objectId, object);
    return reply.values[0].values;
}

test('each point type\'s REQUIRED and ALL', async () => {
    const analogIn = [75, 77, 79, 85, 28, 111, 36, 81, 117, 22, 371];
    const analogOut = [75, 77, 79, 85, 28, 111, 36, 81, 117, 87, 104, 22, 371];
    const binaryIn = [75, 77, 79, 85, 28, 111, 36, 81, 84, 371];
    const binaryOut = [75, 77, 79, 85, 28, 111, 36, 81, 84, 87, 104, 371];
    const cases = [
        [AI1, analogIn, [75, 77, 79, 85, 111, 36, 81, 117, 371]],
        [AO1, analogOut, [75, 77, 79, 85, 111, 36, 81, 117, 87, 104, 371]],
        [AV1, analogOut, [75, 77, 79, 85, 111, 36, 81, 117, 87, 104, 371]],
        [BI1, binaryIn, [75, 77, 79, 85, 111, 36, 81, 84, 371]],
        [BO1, binaryOut, [75, 77, 79, 85, 111, 36, 81, 84, 87, 104, 371]],
        [BV1, binaryOut, [75, 77, 79, 85, 111, 36, 81, 84, 87, 104, 371]],
    ];
    for (const [object, all, required] of cases) {
        const got = await selected(object, P.ALL);
        assert.deepEqual(got.map((v) => v.id), all, `ALL of ${JSON.stringify(object)}`);
        assert.deepEqual((await selected(object, P.REQUIRED)).map((v) => v.id), required);
        const byId = Object.fromEntries(got.map((v) => [v.id, v.value]));
        assert.deepEqual(byId[P.OBJECT_IDENTIFIER][0].value, object);
        assert.equal(byId[P.DESCRIPTION][0].value.endsWith(' description'), true);
        assert.deepEqual(byId[P.PROPERTY_LIST].map((v) => v.value), all.filter((id) => ![75, 77, 79, 371].includes(id)));
    }
    const ai = Object.fromEntries((await selected(AI1, P.ALL)).map((v) => [v.id, v.value]));
    assert.equal(ai[P.OBJECT_NAME][0].value, 'AI1');
    assert.equal(ai[P.UNITS][0].value, 62, 'degrees Celsius');
    assert.equal(ai[P.COV_INCREMENT][0].value, 1);
    assert.equal(ai[P.OUT_OF_SERVICE][0].value, false);
    assert.equal(ai[P.STATUS_FLAGS][0].value.bitsUsed, 4);
});

test('Present_Value at several priorities, read back in Priority_Array, relinquished with NULL', async () => {
    const write = (value, priority) =>
        client.writeProperty(at(), AO1, P.PRESENT_VALUE, [{ type: T.REAL, value }], { priority });
    const relinquish = (priority) =>
        client.writeProperty(at(), AO1, P.PRESENT_VALUE, [{ type: T.NULL, value: null }], { priority });
    await write(7.5, 12);
    await write(2.5, 8);
    await write(9, 16);
    const slots = (await read(AO1, P.PRIORITY_ARRAY)).values.map((v) => v.value);
    assert.equal(slots.length, 16);
    assert.deepEqual([slots[7], slots[11], slots[15]], [2.5, 7.5, 9]);
    assert.deepEqual(slots.filter((v) => v === null).length, 13);
    assert.equal(first(await read(AO1, P.PRESENT_VALUE)), 2.5);
    assert.equal(first(await read(AO1, P.PRIORITY_ARRAY, { arrayIndex: 12 })), 7.5);

    await relinquish(8);
    assert.equal(first(await read(AO1, P.PRESENT_VALUE)), 7.5);
    assert.equal(first(await read(AO1, P.PRIORITY_ARRAY, { arrayIndex: 8 })), null);
    await relinquish(12);
    await relinquish(16);
    assert.equal(first(await read(AO1, P.PRESENT_VALUE)), 0, 'the relinquish default');
    assert.equal(await errorOf(write(11, 10)), bacnetError(PROPERTY_ERROR, VALUE_OUT_OF_RANGE),
        'outside the channel\'s 0 to 10');

    await client.writeProperty(at(), BV1, P.PRESENT_VALUE, [{ type: T.ENUMERATED, value: 1 }], { priority: 5 });
    const binary = (await read(BV1, P.PRIORITY_ARRAY)).values.map((v) => v.value);
    assert.equal(binary[4], 1);
    assert.equal(first(await read(BV1, P.PRESENT_VALUE)), 1);
    await client.writeProperty(at(), BV1, P.PRESENT_VALUE, [{ type: T.NULL, value: null }], { priority: 5 });
    assert.equal(first(await read(BV1, P.PRESENT_VALUE)), 0);
});

test('refused writes', async () => {
    const denied = bacnetError(PROPERTY_ERROR, WRITE_ACCESS_DENIED);
    assert.equal(await errorOf(client.writeProperty(at(), AI1, P.PRESENT_VALUE, [{ type: T.REAL, value: 3 }],
        { priority: 8 })), denied, 'an input in service');
    assert.equal(await errorOf(client.writeProperty(at(), AV1, P.OBJECT_NAME,
        [{ type: T.CHARACTER_STRING, value: 'renamed' }], {})), denied, 'a point\'s name');
    assert.equal(await errorOf(client.writeProperty(at(), AV1, P.RELINQUISH_DEFAULT, [{ type: T.REAL, value: 1 }],
        {})), denied, 'an analog value\'s relinquish default');
    assert.equal(await errorOf(client.writeProperty(at(), DEVICE, P.OBJECT_NAME,
        [{ type: T.CHARACTER_STRING, value: 'renamed' }], {})), denied, 'the Device\'s name');
    assert.equal(await errorOf(client.writeProperty(at(), { type: 0, instance: 99 }, P.PRESENT_VALUE,
        [{ type: T.REAL, value: 1 }], {})), bacnetError(OBJECT_ERROR, UNKNOWN_OBJECT));

    // Out of service the input takes the value.
    await client.writeProperty(at(), AI1, P.OUT_OF_SERVICE, [{ type: T.BOOLEAN, value: true }], {});
    await client.writeProperty(at(), AI1, P.PRESENT_VALUE, [{ type: T.REAL, value: 12.5 }], {});
    assert.equal(first(await read(AI1, P.PRESENT_VALUE)), 12.5);
    await client.writeProperty(at(), AI1, P.OUT_OF_SERVICE, [{ type: T.BOOLEAN, value: false }], {});
});

test('WritePropertyMultiple with one failing element', async () => {
    const values = [
        { property: { id: P.PRESENT_VALUE }, value: [{ type: T.REAL, value: 4.5 }], priority: 9 },
        { property: { id: P.DESCRIPTION }, value: [{ type: T.CHARACTER_STRING, value: 'x' }] },
        { property: { id: P.OUT_OF_SERVICE }, value: [{ type: T.BOOLEAN, value: true }] },
    ];
    const error = await errorOf(client.writePropertyMultiple(at(), [{ objectId: AV1, values }]));
    assert.match(error, /^BacnetError/);
    assert.equal(first(await read(AV1, P.PRIORITY_ARRAY, { arrayIndex: 9 })), 4.5, 'the write before it is done');
    assert.equal(first(await read(AV1, P.OUT_OF_SERVICE)), false, 'the one after it is not attempted');
    const errors = () => device.frames('bacapp.confirmed_service == 16 && bacapp.type == 5',
        ['bacapp.error_class', 'bacapp.error_code', 'bacapp.objectType', 'bacapp.property_identifier']);
    assert.ok(await device.mark(), 'the capture caught up');
    assert.deepEqual(errors(), ['2\t40\t2\t28'], 'property / write-access-denied at the analog value\'s Description');

    await client.writePropertyMultiple(at(), [{ objectId: AV1, values: [values[0]] },
        { objectId: BV1, values: [{ property: { id: P.PRESENT_VALUE }, value: [{ type: T.ENUMERATED, value: 1 }],
            priority: 7 }] }]);
    assert.equal(first(await read(BV1, P.PRESENT_VALUE)), 1);
});

// A write of AV1's Present_Value with an explicit priority, through the
// client's encoders and its request manager: its API takes a priority of 0
// for none and leaves it out, so the priority is appended by hand.
async function writeWithPriority(multiple, value, priority) {
    const invokeId = client._getInvokeId();
    const buffer = client._getApduBuffer(at());
    baNpdu.encode(buffer, enums.NpduControlPriority.NORMAL_MESSAGE | enums.NpduControlBit.EXPECTING_REPLY, at(),
        null, 255, 0, 0);
    baApdu.encodeConfirmedServiceRequest(buffer, enums.PduType.CONFIRMED_REQUEST, multiple ? 16 : 15,
        enums.MaxSegmentsAccepted.SEGMENTS_65, enums.MaxApduLengthAccepted.OCTETS_1476, invokeId, 0, 0);
    if (multiple) {
        baAsn1.encodeContextObjectId(buffer, 0, AV1.type, AV1.instance);
        baAsn1.encodeOpeningTag(buffer, 1);
        baAsn1.encodeContextEnumerated(buffer, 0, P.PRESENT_VALUE);
        baAsn1.encodeOpeningTag(buffer, 2);
        baAsn1.bacappEncodeApplicationData(buffer, { type: T.REAL, value });
        baAsn1.encodeClosingTag(buffer, 2);
        baAsn1.encodeContextUnsigned(buffer, 3, priority);
        baAsn1.encodeClosingTag(buffer, 1);
    } else {
        services.WriteProperty.encode(buffer, AV1.type, AV1.instance, P.PRESENT_VALUE, enums.ASN1_ARRAY_ALL,
            enums.ASN1_NO_PRIORITY, [{ type: T.REAL, value }]);
        baAsn1.encodeContextUnsigned(buffer, 4, priority);
    }
    client.sendBvlc(at(), buffer);
    await client._requestManager.add(invokeId);
}

test('a priority of 0 is refused like 17, for WriteProperty and WritePropertyMultiple', async () => {
    const slots = async () => (await read(AV1, P.PRIORITY_ARRAY)).values.map((v) => v.value);
    const before = await slots();
    for (const multiple of [false, true]) {
        const what = multiple ? 'WritePropertyMultiple' : 'WriteProperty';
        for (const priority of [0, 17]) {
            const error = await errorOf(writeWithPriority(multiple, 6.5, priority));
            if (multiple) assert.match(error, /^BacnetError/, `${what} at priority ${priority}`);
            else assert.equal(error, bacnetError(PROPERTY_ERROR, VALUE_OUT_OF_RANGE), `${what} at priority ${priority}`);
        }
        assert.deepEqual(await slots(), before, `${what}: no slot written`);
        await writeWithPriority(multiple, 6.5, 16);
        assert.equal((await slots())[15], 6.5, `${what} at priority 16`);
        await client.writeProperty(at(), AV1, P.PRESENT_VALUE, [{ type: T.NULL, value: null }], { priority: 16 });
    }
    const errors = () => device.frames('bacapp.confirmed_service == 16 && bacapp.type == 5',
        ['bacapp.error_class', 'bacapp.error_code', 'bacapp.property_identifier']);
    assert.ok(await device.mark(), 'the capture caught up');
    assert.ok(errors().length >= 3, 'the WritePropertyMultiple-Errors in the capture');
    assert.deepEqual(errors().slice(-2), ['2\t37\t85', '2\t37\t85'],
        'property / value-out-of-range at Present_Value');
});

test('COV_Increment and Relinquish_Default are saved in orv_cfg.xml', async () => {
    await client.writeProperty(at(), AI1, P.COV_INCREMENT, [{ type: T.REAL, value: 0.5 }], {});
    assert.equal(first(await read(AI1, P.COV_INCREMENT)), 0.5);
    await client.writeProperty(at(), BO1, P.RELINQUISH_DEFAULT, [{ type: T.ENUMERATED, value: 1 }], {});
    const cfg = device.savedCfg();
    const ai = cfg.slice(cfg.indexOf('name="AI1"'), cfg.indexOf('name="AO1"'));
    assert.match(ai, /<bac_cov_inc>0\.500000<\/bac_cov_inc>/);
    const bo = cfg.slice(cfg.indexOf('name="BO1"'), cfg.indexOf('</unit_cfg>'));
    assert.match(bo, /<initial_val>1<\/initial_val>/);
    assert.equal(await errorOf(client.writeProperty(at(), AI1, P.COV_INCREMENT, [{ type: T.UNSIGNED_INTEGER,
        value: 1 }], {})), bacnetError(PROPERTY_ERROR, 9), 'an UNSIGNED increment');
});

// The device has no File objects: a read or a write of any file is
// refused as an unknown object, so no write is acknowledged and lost.
test('AtomicReadFile and AtomicWriteFile of a file the device does not have', async () => {
    const FILE1 = { type: ObjectType.FILE, instance: 1 };
    const unknown = bacnetError(OBJECT_ERROR, UNKNOWN_OBJECT);
    const block = Array.from({ length: 1000 }, (_, i) => i & 0xFF);
    assert.equal(await errorOf(client.writeFile(at(), FILE1, 0, [block])), unknown, 'a write of 1000 octets');
    assert.equal(await errorOf(client.writeFile(at(), FILE1, 512, [[0, 1, 2]])), unknown);
    assert.equal(await errorOf(client.readFile(at(), FILE1, 0, 100)), unknown);
    assert.equal(await errorOf(client.readFile(at(), FILE1, -1, 1460)), unknown, 'the largest read on B/IP');

    assert.equal(await errorOf(client.readFile(at(), AI1, 0, 100)), bacnetError(5, 7), 'inconsistent-parameters');
    // The client reports a Reject as an Abort with the reason.
    assert.equal(await errorOf(client.readFile(at(), FILE1, 0, 1461)), 'BacnetAbort - Reason:6');
    const rejects = () => device.frames('bacapp.type == 6 && bacapp.reject_reason == 6 && ip.src == 127.0.0.1');
    assert.ok(await device.mark(), 'the capture caught up');
    assert.equal(rejects().length, 1, 'a Reject parameter-out-of-range on the wire');
    const files = '(bacapp.confirmed_service == 6 || bacapp.confirmed_service == 7) && ip.src == 127.0.0.1';
    const errors = device.frames(`bacapp.type == 5 && bacapp.error_class == 1 && bacapp.error_code == 31 && ${files}`);
    assert.equal(errors.length, 4, errors.join('\n'));
    assert.deepEqual(device.frames(`bacapp.type == 3 && ${files}`), [], 'no file service acknowledged');
});

test('DeviceCommunicationControl: disabled, no answer; enabled again', async () => {
    await client.deviceCommunicationControl(at(), 0, 1);
    const quiet = new Bacnet({ port: await freePort(), interface: '127.0.0.3', apduTimeout: 1500 });
    await new Promise((resolve) => quiet.once('listening', resolve));
    try {
        assert.equal(await errorOf(quiet.readProperty(at(), AV1, P.PRESENT_VALUE)), 'ERR_TIMEOUT');
    } finally {
        quiet.close();
    }
    await client.deviceCommunicationControl(at(), 0, 0);
    assert.equal(typeof first(await read(AV1, P.PRESENT_VALUE)), 'number');
});

// The sample without its EnergyMeter channel (and its Haystack point) has
// one physical channel fewer than its model; on a fresh start every virtual
// point, the first one included, presents its Relinquish_Default with an
// empty priority array.
test('fewer physical channels than the model: every virtual point starts at its Relinquish_Default', async () => {
    const folder = sampleFolder((cfg) => cfg.replace(/\t\t<chn_cfg name="EnergyMeter"[\s\S]*?<\/chn_cfg>\n/, ''));
    const tagsPath = path.join(path.dirname(folder.cfgPath), 'haystack_tags.xml');
    fs.writeFileSync(tagsPath, fs.readFileSync(tagsPath, 'utf8')
        .replace(/\t<point>\n\t\t<name>EnergyMeter<\/name>[\s\S]*?<\/point>\n/, ''));
    const sample = await Device.start(folder);
    try {
        const there = { address: `127.0.0.1:${sample.port}` };
        const virtualPoints = [[ObjectType.ANALOG_VALUE, 11, 21.5], [ObjectType.BINARY_VALUE, 12, 0],
            [ObjectType.ANALOG_VALUE, 13, 0], [ObjectType.ANALOG_VALUE, 14, 0], [ObjectType.ANALOG_VALUE, 15, 0],
            [ObjectType.BINARY_VALUE, 16, 0]];
        for (const [type, instance, relinquish] of virtualPoints) {
            const object = { type, instance };
            const value = async (property) => first(await client.readProperty(there, object, property));
            assert.equal(await value(P.RELINQUISH_DEFAULT), relinquish, `${type},${instance}`);
            assert.equal(await value(P.PRESENT_VALUE), relinquish, `${type},${instance}`);
            const slots = (await client.readProperty(there, object, P.PRIORITY_ARRAY)).values.map((v) => v.value);
            assert.deepEqual(slots, new Array(16).fill(null), `${type},${instance}`);
        }
    } finally {
        await sample.stop();
        assert.deepEqual(sample.frames('_ws.malformed || _ws.expert.severity == error'), []);
        assert.equal(sample.exitCode, 0, sample.out);
        sample.remove();
    }
});
