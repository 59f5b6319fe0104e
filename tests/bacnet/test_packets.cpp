// The packet allocator, the FIFO queues and the MAC-port dispatch.
#include <gtest/gtest.h>

#include "bacnet/engine.h"
#include "bacnet/packet.h"
#include "engine_fixture.h"

namespace {

TEST(Npool, BufferHasFortySpareOctetsAllZero) {
    npoolInit();
    frPacket* p = npoolGetPacket(100);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(npoolNPDUsize(p), 100);
    EXPECT_EQ(p->next, nullptr);
    // ASan reports a read past a smaller buffer.
    for (int i = 0; i < 140; ++i) ASSERT_EQ(p->npdu[i], 0) << i;
    npoolFreePacket(p);
    npoolFreePacket(nullptr);
}

// Queue locks live as long as the program, as the engine's do.
frQueue q;

frPacket* tagged(uint8_t id) {
    npoolInit();
    frPacket* p = npoolGetPacket(4);
    p->invokeid = id;
    return p;
}

TEST(Queue, FifoHeadAndTail) {
    frQueueInit(&q, 0);
    EXPECT_EQ(GetQ(&q), nullptr);
    EXPECT_EQ(q.count, 0u);
    ASSERT_TRUE(PutQ(&q, tagged(1)));
    ASSERT_TRUE(PutQ(&q, tagged(2)));
    frPacket* a = GetQ(&q);
    frPacket* b = GetQ(&q);
    EXPECT_EQ(a->invokeid, 1);
    EXPECT_EQ(b->invokeid, 2);
    EXPECT_EQ(q.count, 0u);
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(q.tail, nullptr);
    // After the last one was taken the next packet is head and tail.
    ASSERT_TRUE(PutQ(&q, a));
    EXPECT_EQ(q.head, a);
    EXPECT_EQ(q.tail, a);
    EXPECT_EQ(GetQ(&q), a);
    npoolFreePacket(a);
    npoolFreePacket(b);
}

bool sameId(const frPacket* p, const void* id) { return p->invokeid == *static_cast<const uint8_t*>(id); }

TEST(Queue, TakeLeavesTheOthersInOrder) {
    frQueueInit(&q, 0);
    for (uint8_t id : {5, 7, 9}) PutQ(&q, tagged(id));
    uint8_t want = 7;
    frPacket* seven = TakeQ(&q, sameId, &want);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->invokeid, 7);
    want = 4;
    EXPECT_EQ(TakeQ(&q, sameId, &want), nullptr);
    EXPECT_EQ(q.count, 2u);
    want = 9;
    frPacket* nine = TakeQ(&q, sameId, &want);
    EXPECT_EQ(q.tail->invokeid, 5);  // the tail moves back when the last goes
    frPacket* five = GetQ(&q);
    EXPECT_EQ(five->invokeid, 5);
    EXPECT_EQ(GetQ(&q), nullptr);
    for (frPacket* p : {five, seven, nine}) npoolFreePacket(p);
}

TEST(Queue, CapacityRefusesWithoutChange) {
    frQueueInit(&q, 2);
    frPacket* p[3] = {tagged(1), tagged(2), tagged(3)};
    EXPECT_TRUE(PutQ(&q, p[0]));
    EXPECT_TRUE(PutQ(&q, p[1]));
    EXPECT_FALSE(PutQ(&q, p[2]));
    EXPECT_EQ(q.count, 2u);
    EXPECT_EQ(q.tail, p[1]);
    while (frPacket* x = GetQ(&q)) npoolFreePacket(x);
    npoolFreePacket(p[2]);
}

TEST(Mac, PortTable) {
    bactest::startEngine();
    EXPECT_EQ(macMaxAPDU(kPortBip), 1476);
    EXPECT_EQ(macMaxRPDU(kPortBip), 1475);
    EXPECT_EQ(macMaxAPDU(kPortMstp), 480);
    EXPECT_EQ(macMaxRPDU(kPortMstp), 501);
    EXPECT_EQ(macMaxAPDU(3), 0);
    EXPECT_EQ(macMaxRPDU(0), 0);
    EXPECT_EQ(macInit(kPortMstp, &di), 0);
    EXPECT_EQ(macInit(9, &di), 0);
    // Port 2 has no datalink: nothing is sent and the call returns.
    bactest::Peer peer;
    bactest::Bytes mac = peer.mac();
    const uint8_t npdu[] = {0x01, 0x00, 0x10, 0x08};
    macTransmit(kPortMstp, mac.data(), sizeof npdu, npdu);
    macTransmit(7, mac.data(), sizeof npdu, npdu);
    bactest::Bytes got;
    EXPECT_FALSE(peer.receive(&got, 200));
    macTransmit(kPortBip, mac.data(), sizeof npdu, npdu);
    ASSERT_TRUE(peer.receive(&got));
    EXPECT_EQ(bactest::toHex(got), "81 0A 00 08 01 00 10 08");
}

}  // namespace
