// Arbitrary datagrams through the listener's processing (BVLC, network
// layer, queueing) and one dispatch step, with a small point table and a
// client request waiting for its reply.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bacnet/bip.h"
#include "bacnet/cov.h"
#include "bacnet/engine.h"
#include "core/config_docs.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "core/util.h"

namespace {

// The replies go to a port where nobody listens.
constexpr uint16_t kSourcePort = 47999;
// The source is the IPv4 address followed by the port, high byte first: 47999 is 0xBB7F, so the
// last two bytes are 0xBB and 0x7F.
const uint8_t kSource[6] = {127, 0, 0, 1, kSourcePort >> 8, kSourcePort & 0xFF};

// Binding with port 0 makes the kernel pick a free port, and getsockname reads back which one. The
// socket is closed again so that the number can be bound by the code that is given it.
uint16_t unusedPort() {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The channel order matters: pointTable pairs the n-th chn_cfg with the n-th entry of its type
// list and with instance n + 1.
const char kCfg[] =
    "<orv_cfg instance=\"77\" name=\"Fuzz\">\n"
    "\t<unit_cfg type=\"PLATFORM\">\n"
    "\t\t<chn_cfg name=\"AI1\" instance=\"1\"><initial_val>0</initial_val><bac_cov_inc>1</bac_cov_inc></chn_cfg>\n"
    "\t\t<chn_cfg name=\"AO1\" instance=\"2\"><initial_val>5</initial_val><bac_cov_inc>1</bac_cov_inc></chn_cfg>\n"
    "\t\t<chn_cfg name=\"BI1\" instance=\"3\"><initial_val>0</initial_val></chn_cfg>\n"
    "\t\t<chn_cfg name=\"BV1\" instance=\"4\"><initial_val>OFF</initial_val></chn_cfg>\n"
    "\t</unit_cfg>\n</orv_cfg>\n";

// Sized once and not resized afterwards, because pointers holds the addresses of these elements.
std::vector<obj_data_t> points(4);
std::vector<obj_data_t*> pointers;

// Writes of COV_Increment and Relinquish_Default save the configuration:
// into a folder of its own, never the working folder.
void pointTable() {
    cfg = new Document(DOC_FILE, "orv_cfg.xml");
    cfg->parseData(kCfg, static_cast<int>(sizeof kCfg - 1));
    // mkdtemp rewrites the X's in place, so this must be a writable array. It is static because
    // the exit handler reads it long after this function has returned.
    static char folder[] = "/tmp/qx-fuzz-cfg-XXXXXX";
    if (mkdtemp(folder)) {
        cfg->m_dir = std::string(folder) + "/";
        std::atexit([] {
            // The file goes first, since rmdir removes only an empty folder.
            unlink((std::string(folder) + "/orv_cfg.xml").c_str());
            rmdir(folder);
        });
    }
    std::vector<Element*> units, chns;
    cfg->m_root->getChildren(units, "unit_cfg");
    units[0]->getChildren(chns, "chn_cfg");
    // BACnet object types: analog input, analog output, binary input and binary value, matching
    // AI1, AO1, BI1 and BV1 in kCfg.
    const int32_t types[4] = {0, 1, 3, 5};
    for (int i = 0; i < 4; ++i) {
        points[i].bac_type = types[i];
        points[i].instance = i + 1;
        points[i].obj_id = makeObjectId(static_cast<uint32_t>(types[i]), static_cast<uint32_t>(i + 1));
        points[i].rtc_cell = -1;
        pointers.push_back(&points[i]);
        obj_ele.push_back(chns[i]);
        obj_name_map[chns[i]->getAttrText("name")] = i;
        obj_id_map[points[i].obj_id] = i;
        obj_instance_map[i + 1] = i;
    }
    obj_data = pointers;
    publishPointTable();
    bac_dev_instance = 77;
    mtxInit(&obj_data_mtx);
    init_objects(&bacnet_object);
    BacDataLock lock;
    covCreateTables();
}

bool setUp() {
    pointTable();
    bacnetIP = "127.0.0.1";
    bacnetPort = std::to_string(unusedPort());
    bacnetNetmask = "255.255.255.255";
    frStartup(kPortBip);
    return true;
}

frValue result;

// A ReadProperty sent to the fuzzer's source, waiting with invoke id 1.
void waitingRequest() {
    // A request that an earlier input left waiting is kept; a new one is queued only once the
    // queue is empty.
    if (confirmq.count) return;
    frPacket* p = npoolGetPacket(100);
    if (!p) return;
    p->peer.port = kPortBip;
    p->peer.maclen = 6;
    bipWireToMac(kSource, p->peer.mac);
    p->invokeid = 1;
    p->service = kServiceReadProperty;
    p->flags = kFlagAwaitingReply;
    p->secondsleft = 3;
    // The queued packet keeps a pointer to result after this function returns, hence the
    // namespace-scope variable, reset for each new request.
    result = frValue{};
    result.status = 1;
    p->result = &result;
    PutQ(&confirmq, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Set-up runs once, on the first input; tables and queues then carry over from input to input.
    static bool ready = setUp();
    (void)ready;
    // An earlier input may have switched communication off, so each one starts with it enabled.
    commEnabled = kCommEnabled;
    commEnableTimer = 0;
    waitingRequest();
    BacDataLock lock;
    // Longer inputs are cut: of 5000 bytes the first 4096 are delivered.
    bipReceive(data, static_cast<int>(size < 4096 ? size : 4096), kSource);
    frMain();
    frWork(5);
    while (frPacket* p = GetQ(&alq)) npoolFreePacket(p);
    return 0;
}
