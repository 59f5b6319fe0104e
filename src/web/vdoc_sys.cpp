// The "sys" document: orders to the controller (restart, exit, reloads,
// saving configuration files) and status requests by rpc.
#include <cstdio>

#include "core/config_docs.h"
#include "core/data_access.h"
#include "core/globals.h"
#include "core/object_table.h"
#include "core/plat_def.h"
#include "core/point_table.h"
#include "core/rtc_memory.h"
#include "core/util.h"
#include "platform/platform.h"
#include "platform/table.h"
#include "time/time_service.h"
#include "web/outside_script.h"
#include "web/rdom_reply.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

// The tags of "sys" in position order, the root's name first.
#define QX_SYS_TAGS(X)                    \
    X(SYS_ROOT, "sys")                    \
    X(SYS_REBOOT, "reboot")               \
    X(SYS_CREATE_CFG, "create_cfg")       \
    X(SYS_SCODE_ENABLED, "scode_enabled") \
    X(SYS_KITS, "kits")                   \
    X(SYS_RECALIBRATED, "recalibrated")   \
    X(SYS_CHN_DATA, "chn_data")           \
    X(SYS_SCHED_CHANGED, "sched_changed") \
    X(SYS_SAVE_XML, "save_xml")           \
    X(SYS_EXIT, "exit")                   \
    X(SYS_EMULATOR_MODE, "emulator_mode") \
    X(SYS_NEXT_GEN, "next_gen")           \
    X(SYS_CFG_CHANGED, "cfg_changed")

// Serves a flat virtual document whose children carry tag numbers instead of stored text.
// orvSys_setup installs three hooks: sysGetText turns a tag into a status text, sysSetText carries
// out the order a tag stands for, and sysRpc finds the answering function by request name. Restart
// and exit only leave a mark in system_reset_flag, while schedule reloads and document saves run
// within the write itself, so the writer waits for them.
enum sys_tag_t : uint32_t { QX_SYS_TAGS(QX_LIST_ID) };
// Same order as the enum, so a tag's id is its index here; addVirtChildren stops at the closing
// nullptr.
const char* const sysTags[] = {QX_SYS_TAGS(QX_LIST_TEXT) nullptr};

constexpr uint32_t kResetAccumulator = 0x100;

// The format must take exactly one %s. The flush shows each message at once even when stdout is
// buffered.
void say(const char* format, const char* text) {
    std::printf(format, text);
    std::fflush(stdout);
}

void sysGetText(Element* e, std::string& out) {
    switch (vdocTag(e)) {
        case SYS_SCODE_ENABLED:
            out += "1";
            break;
        case SYS_EMULATOR_MODE:
            // Recovery mode wins: with both flags set this reads 0.
            out += emulatorMode && !recovery_mode ? "1" : "0";
            break;
        default:
            out += "0";
            break;
    }
}

// The point's configuration changed: its BACnet object is rebuilt.
void chnDataChanged(uint32_t index, bool reset) {
    // Must come first, since index comes from written text and addresses obj_data below; a number
    // past the last point is dropped silently.
    if (index >= static_cast<uint32_t>(client_obj_qty)) return;
    int i = static_cast<int>(index);
    init_single_object(i);
    // Only points below uip get the changed mark: with uip 8, point 7 is marked and point 8 is
    // not.
    if (platform && i < platform->uip) {
        PlatLock lock(obj_data_mtx);
        obj_data[index]->changed = 1;
    }
    config_changed.fetch_or(kChangedHaystack);
    if (reset) orvella_reset_accumulator(i, 0);
}

// Without a schedule document (a model without schedules, or the TM640
// board) there is nothing to reload.
void schedulesChanged() {
    if (!scheduleCfg || tm640_mode) return;
    std::fputs("Schedule changed\n", stderr);
    load_schedule();
    update_schedule(platEpochSeconds());
}

void saySaveStep(save_step_t step, const std::string& backup) {
    switch (step) {
        case SAVE_STEP_BACKUP:
            say("Making backup: %s\n", backup.c_str());
            break;
        case SAVE_STEP_WRITE:
            say("%s", "Saving file\n");
            break;
        case SAVE_STEP_DROP_BACKUP:
            say("%s", "Deleting backup file\n");
            break;
    }
}

// False only when a listed document could not be saved: a page must not
// be told its configuration was kept when the next start will not find it.
bool saveXml(const char* file) {
    say("Asked to save %s\n", file);
    const doc_entry_t* row = configDoc(file);
    // Short-circuit order matters: row is tested before it is used. A refused name is logged and
    // still counts as success.
    if (!row || !pageSaves(*row) || !*row->doc) {
        say("%s not in document list\n", file);
        return true;
    }
    say("Saving %s\n", row->file);
    bool saved = saveDocWithBackup(*row->doc, saySaveStep) == 0;
    // The row's flags are raised after the save attempt whatever its outcome; the return value
    // alone carries a failure.
    config_changed.fetch_or(row->flags);
    return saved;
}

// Returning -1 makes Element::setText give null, which is how a failed save reaches the caller.
// Tags without an order, such as kits, are accepted and change nothing.
int sysSetText(Element* e, const char* text) {
    uint32_t v = static_cast<uint32_t>(decimalInt(text));
    bool reset = (v & kResetAccumulator) != 0;
    // For a point, 261 is 0x105: reset is true and index is 5. A plain 5 gives the same index
    // without the reset.
    uint32_t index = reset ? v & 0xFF : v;
    switch (vdocTag(e)) {
        case SYS_REBOOT:
            system_reset_flag.store(kResetRestart);
            break;
        case SYS_EXIT:
            system_reset_flag.store(kResetExit);
            break;
        case SYS_CHN_DATA:
            chnDataChanged(index, reset);
            break;
        case SYS_SCHED_CHANGED:
            schedulesChanged();
            break;
        case SYS_SAVE_XML:
            return saveXml(text ? text : "") ? 0 : -1;
        case SYS_CFG_CHANGED:
            config_changed.fetch_or(index);
            break;
        default:
            break;
    }
    return 0;
}

// Network-interface information from ./ifinfo.py, escaped so the reply
// stays well formed whatever the script prints.
int rpcIfinfo(Document*, std::string& reply) {
    constexpr size_t kMaxOutput = 2048;
    std::string output;
    // The exit code is ignored; empty output alone means failure, and reply is then still
    // untouched. The cap applies before escaping, so the reply can be longer.
    runOutsideScript({"./ifinfo.py"}, kMaxOutput, &output);
    if (output.empty()) return RDOM_COULD_NOT_OPEN;
    reply += "<rdom rsp=\"ack\">\n";
    appendEscaped(reply, output);
    reply += "</rdom>\n";
    return RDOM_SUCCESS;
}

// The outer ack says the request was carried out; the inner rsp is the answer, nak for a value in
// use and ack for a free one.
void answerTaken(std::string& reply, bool taken) {
    reply += "<rdom rsp=\"ack\"><rpc><rsp>";
    reply += taken ? "nak" : "ack";
    reply += "</rsp></rpc></rdom>";
}

int rpcName(Document* request, std::string& reply) {
    const char* val = rpcArg(request, "val");
    if (!val) return RDOM_TAG_NOT_FOUND;
    bool taken;
    {
        PlatLock lock(&bac_data_mtx);
        taken = clientGetObjIndexByName(val) >= 0;
    }
    answerTaken(reply, taken);
    return RDOM_SUCCESS;
}

// Instances are unique across all points (the Sedona natives find points
// by instance alone), so any point's instance counts as taken.
int rpcInstance(Document* request, std::string& reply) {
    const char* val = rpcArg(request, "val");
    if (!val) return RDOM_TAG_NOT_FOUND;
    bool taken = clientGetObjIndexByInstance(decimalInt(val)) >= 0;
    answerTaken(reply, taken);
    return RDOM_SUCCESS;
}

int rpcObjQty(Document*, std::string& reply) {
    reply += "<rdom rsp=\"ack\"><rpc><rsp>ack</rsp>";
    appendTagged(reply, "uip", std::to_string(platform ? platform->uip : 0));
    appendTagged(reply, "bip", std::to_string(platform ? platform->bip : 0));
    appendTagged(reply, "aop", std::to_string(platform ? platform->aop : 0));
    appendTagged(reply, "bop", std::to_string(platform ? platform->bop : 0));
    appendTagged(reply, "vrt", std::to_string(platform ? platform->vrt : 0));
    reply += "</rpc></rdom>";
    return RDOM_SUCCESS;
}

struct sys_request_t {
    const char* req;
    int (*answer)(Document* request, std::string& reply);
};

const sys_request_t kSysRequests[] = {
    {"ifinfo", rpcIfinfo},
    {"name", rpcName},
    {"instance", rpcInstance},
    {"obj_qty", rpcObjQty},
};

int sysRpc(Document* request, std::string& reply) {
    const char* req = rpcArg(request, "req");
    if (!req) return RDOM_TAG_NOT_FOUND;
    const sys_request_t* r = findRow(kSysRequests, &sys_request_t::req, req);
    return r ? r->answer(request, reply) : RDOM_RPC_NOT_DEFINED;
}

}  // namespace

Document* orvSys_setup() {
    Document* doc = makeVirtualDoc("sys", sysTags[SYS_ROOT], sysGetText, sysSetText, sysRpc, true);
    // Names and numbering both start at SYS_REBOOT, past the root, so each child's tag equals its
    // enum id.
    doc->m_root->addVirtChildren(sysTags + SYS_REBOOT, 0, SYS_REBOOT);
    return doc;
}
