// COV subscriptions of the running program against an independent BACnet
// client: the first notification, the increment, binary changes, the
// lifetime, cancellation, the Device's Active_COV_Subscriptions and the
// flags of a point put at HAND over rdom; the capture must decode every
// frame cleanly.
'use strict';

const assert = require('node:assert/strict');
const { after, before, test } = require('node:test');

const { PropertyIdentifier: P, ObjectType, ApplicationTag: T } = require('@bacnet-js/client');

const { Device, waitFor } = require('./device');

const DEVICE = { type: ObjectType.DEVICE, instance: 77 };
const AV1 = { type: ObjectType.ANALOG_VALUE, instance: 5 };
const BV1 = { type: ObjectType.BINARY_VALUE, instance: 6 };

let device;
let client;
const notices = [];
const FIRST_NOTICE_MS = 20000;
const WINDOW_MS = 2500;

before(async () => {
    device = await Device.start();
    client = await device.client();
    client.on('covNotifyUnconfirmed', (m) => notices.push(m.payload));
});

after(async () => {
    if (client) client.close();
    if (!device) return;
    await device.stop();
    // Every confirmed notification the acknowledging client got has its
    // SimpleACK in the capture; none is sent twice.
    const sent = device.frames('bacapp.type == 0 && bacapp.confirmed_service == 1', ['bacapp.invoke_id', 'udp.dstport']);
    const acks = device.frames('bacapp.type == 2 && bacapp.confirmed_service == 1', ['bacapp.invoke_id', 'udp.srcport']);
    assert.ok(sent.length >= 3, 'confirmed notifications in the capture');
    assert.equal(new Set(sent).size, sent.length, 'no notification sent twice');
    for (const a of acks) assert.ok(sent.includes(a), `the ACK ${a} answers a notification`);
    assert.ok(acks.length >= 2, 'the acknowledgements in the capture');
    await device.finish('bacapp.unconfirmed_service == 2', 5, 'the notifications are in the capture');
});

const at = () => device.address();
const write = (object, type, value) =>
    client.writeProperty(at(), object, P.PRESENT_VALUE, [{ type, value }], { priority: 8 });
const valueOf = (n, property) => n.values.find((v) => v.property.id === property).value[0].value;

// The notices of an object since from that arrive within ms (the device
// sends them in its once-a-second pass).
async function noticesWithin(ms, object, from) {
    await new Promise((r) => setTimeout(r, ms));
    return notices.slice(from).filter((n) => n.monitoredObjectId.instance === object.instance);
}

// The same once one has come (however long a loaded machine takes), with
// the same window after it for any that should not follow.
async function noticesAfterOne(object, from) {
    const of = () => notices.slice(from).filter((n) => n.monitoredObjectId.instance === object.instance);
    await waitFor(FIRST_NOTICE_MS, () => of().length > 0);
    return noticesWithin(WINDOW_MS, object, from);
}

// Subscriptions listed by Active_COV_Subscriptions.
async function subscriptions() {
    return (await client.readProperty(at(), DEVICE, P.ACTIVE_COV_SUBSCRIPTIONS)).values;
}

test('an analog subscription: first notice at once, then only moves of the increment', async () => {
    await write(AV1, T.REAL, 10);
    let mark = notices.length;
    await client.subscribeCov(at(), AV1, 11, false, false, 300);
    assert.ok(await waitFor(FIRST_NOTICE_MS, () => notices.length > mark), 'first notification');
    const firstNotice = notices[mark];
    assert.equal(firstNotice.subscriberProcessId, 11);
    assert.equal(firstNotice.initiatingDeviceId.instance, 77);
    assert.equal(valueOf(firstNotice, P.PRESENT_VALUE), 10);
    assert.ok(firstNotice.timeRemaining <= 300 && firstNotice.timeRemaining > 290);

    mark = notices.length;
    await write(AV1, T.REAL, 10.5);
    assert.equal((await noticesWithin(WINDOW_MS, AV1, mark)).length, 0, 'below the increment of 1.0');
    await write(AV1, T.REAL, 11.5);
    const moved = await noticesAfterOne(AV1, mark);
    assert.equal(moved.length, 1);
    assert.equal(valueOf(moved[0], P.PRESENT_VALUE), 11.5);
});

test('a binary subscription notices each change', async () => {
    await write(BV1, T.ENUMERATED, 0);
    let mark = notices.length;
    await client.subscribeCov(at(), BV1, 12, false, false, 0);
    assert.ok(await waitFor(FIRST_NOTICE_MS, () => notices.length > mark));
    assert.equal(valueOf(notices[mark], P.PRESENT_VALUE), 0);
    assert.equal(notices[mark].timeRemaining, 0, 'indefinite');
    mark = notices.length;
    await write(BV1, T.ENUMERATED, 1);
    const changed = await noticesAfterOne(BV1, mark);
    assert.equal(changed.length, 1);
    assert.equal(valueOf(changed[0], P.PRESENT_VALUE), 1);
});

test('Active_COV_Subscriptions lists both subscriptions', async () => {
    const r = await client.readProperty(at(), DEVICE, P.ACTIVE_COV_SUBSCRIPTIONS);
    assert.equal(r.values.length, 2);
    const [a, b] = r.values.map((v) => v.value);
    assert.equal(a.subscriptionProcessId, 11);
    assert.deepEqual(a.monitoredObjectId, AV1);
    assert.equal(a.monitoredProperty.id, P.PRESENT_VALUE);
    assert.equal(a.issueConfirmedNotifications, false);
    assert.ok(a.timeRemaining > 250 && a.timeRemaining <= 300);
    assert.equal(a.covIncrement, 1);
    assert.equal(b.subscriptionProcessId, 12);
    assert.deepEqual(b.monitoredObjectId, BV1);
    assert.equal(b.timeRemaining, 0);
    for (const s of [a, b]) {
        assert.equal(s.recipient.network, 0);
        assert.equal(s.recipient.address.length, 6, 'IPv4 address and port');
        assert.deepEqual(s.recipient.address, a.recipient.address, 'one subscriber');
    }
});

test('cancellation stops the notices; a short lifetime runs out', async () => {
    await client.subscribeCov(at(), BV1, 12, true, false, 0);
    let mark = notices.length;
    await write(BV1, T.ENUMERATED, 0);
    assert.equal((await noticesWithin(WINDOW_MS, BV1, mark)).length, 0, 'cancelled');

    await client.subscribeCov(at(), AV1, 11, false, false, 2);
    assert.ok(await waitFor(FIRST_NOTICE_MS, async () => (await subscriptions()).length === 0), 'the lifetime ran out');
    mark = notices.length;
    await write(AV1, T.REAL, 30);
    assert.equal((await noticesWithin(WINDOW_MS, AV1, mark)).length, 0, 'expired');
    assert.equal((await subscriptions()).length, 0);
});

test('confirmed notifications: acknowledged ones complete, unacknowledged ones are not sent again', async () => {
    const acked = [];
    client.on('covNotify', (m) => {
        acked.push(m);
        client.simpleAckResponse(m.header.sender, m.service, m.invokeId);
    });
    const mute = await device.client();
    const unacked = [];
    mute.on('covNotify', (m) => unacked.push(m));
    try {
        await write(AV1, T.REAL, 40);
        await client.subscribeCov(at(), AV1, 13, false, true, 300);
        assert.ok(await waitFor(FIRST_NOTICE_MS, () => acked.length > 0), 'first notification');
        assert.equal(valueOf(acked[0].payload, P.PRESENT_VALUE), 40);
        await mute.subscribeCov(at(), BV1, 14, false, true, 300);
        assert.ok(await waitFor(FIRST_NOTICE_MS, () => unacked.length > 0), 'first notification to the mute client');

        await write(AV1, T.REAL, 45);
        assert.ok(await waitFor(FIRST_NOTICE_MS, () => acked.length > 1), 'the change');
        assert.equal(valueOf(acked[1].payload, P.PRESENT_VALUE), 45);
        assert.notEqual(acked[0].invokeId, acked[1].invokeId);
        // Past the 3 s APDU timeout: no retry either way, and the device
        // still answers.
        await new Promise((r) => setTimeout(r, 4000));
        assert.equal(acked.length, 2);
        assert.equal(unacked.length, 1);
        const r = await client.readProperty(at(), AV1, P.PRESENT_VALUE);
        assert.equal(r.values[0].value, 45);
    } finally {
        await client.subscribeCov(at(), AV1, 13, true, true, 0);
        await mute.subscribeCov(at(), BV1, 14, true, true, 0);
        mute.close();
    }
});

// The client keeps bit strings low bit first: overridden (bit 2) is 4.
const OVERRIDDEN = 1 << 2;
const flagsOf = (n) => n.values.find((v) => v.property.id === P.STATUS_FLAGS).value[0].value;
const AV1_POINT = 4; // its place in the point table, as rtd numbers it

test('HAND sets the overridden flag and AUTO clears it, each notified with an unchanged value', async () => {
    await write(AV1, T.REAL, 40);
    let mark = notices.length;
    await client.subscribeCov(at(), AV1, 13, false, false, 300);
    assert.ok(await waitFor(FIRST_NOTICE_MS, () => notices.length > mark), 'first notification');
    assert.equal(flagsOf(notices[mark]).value[0], 0);

    const hand = (value) => device.rdom(`<rdom fcn="set" doc="rtd" path="obj[${AV1_POINT}]/hoa_val">${value}</rdom>`);
    mark = notices.length;
    assert.equal(await hand('40'), '<rdom rsp="ack"/>');
    const handed = await noticesAfterOne(AV1, mark);
    assert.equal(handed.length, 1, 'the flags changed, the value did not');
    assert.equal(handed[0].subscriberProcessId, 13);
    assert.equal(valueOf(handed[0], P.PRESENT_VALUE), 40);
    assert.deepEqual(flagsOf(handed[0]), { bitsUsed: 4, value: [OVERRIDDEN] });

    mark = notices.length;
    assert.equal(await hand('NULL'), '<rdom rsp="ack"/>');
    const released = await noticesAfterOne(AV1, mark);
    assert.equal(released.length, 1);
    assert.equal(valueOf(released[0], P.PRESENT_VALUE), 40);
    assert.deepEqual(flagsOf(released[0]), { bitsUsed: 4, value: [0] });
});
