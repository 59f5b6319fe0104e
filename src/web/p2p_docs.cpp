// The peer documents: "bacctl", whose write re-reads the poll timing and
// whose rpc releases halted pollers, and "bacobj", a read-only view of the
// components with their values and statuses, one "obj" per occupied slot.
#include <cstdio>
#include <string>

#include "bacnet/p2p.h"
#include "web/rdom_reply.h"
#include "web/vdoc.h"
#include "web/web.h"

namespace {

// The tags of "bacctl" in tag order, the root first.
#define QX_BACCTL_TAGS(X) X(bacctl) X(server_update)

enum bacctl_tag_t : uint32_t {
#define QX_BACCTL_TAG_ID(name) BACCTL_##name,
    QX_BACCTL_TAGS(QX_BACCTL_TAG_ID)
#undef QX_BACCTL_TAG_ID
};

const char* const bacCtlTags[] = {
#define QX_BACCTL_TAG_TEXT(name) #name,
    QX_BACCTL_TAGS(QX_BACCTL_TAG_TEXT)
#undef QX_BACCTL_TAG_TEXT
        nullptr,
};

// The tags of "bacobj" in tag order: the root, the slot element, then the
// fields of a component.
#define QX_BACOBJ_TAGS(X) \
    X(bacobj)             \
    X(obj) X(server) X(name) X(devinst) X(objinst) X(objtype) X(write) X(priority) X(status) X(val_io) X(val_ws)

enum bacobj_tag_t : uint32_t {
#define QX_BACOBJ_TAG_ID(name) BACOBJ_##name,
    QX_BACOBJ_TAGS(QX_BACOBJ_TAG_ID)
#undef QX_BACOBJ_TAG_ID
};

const char* const bacObjTags[] = {
#define QX_BACOBJ_TAG_TEXT(name) #name,
    QX_BACOBJ_TAGS(QX_BACOBJ_TAG_TEXT)
#undef QX_BACOBJ_TAG_TEXT
        nullptr,
};

std::string number(long v) { return std::to_string(v); }

// An unsigned integer for the multi-state types and the accumulator, a
// float for every other type.
std::string valueText(const server_obj_t* o, uint32_t word) {
    if (p2pUnsignedType(o->objtype)) return std::to_string(static_cast<unsigned long>(word));
    glv_t g(word);
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(g.f));
    return text;
}

std::string fieldText(const server_obj_t* o, uint32_t tag) {
    switch (tag) {
        case BACOBJ_server:
            return o->owner->name;
        case BACOBJ_name:
            return o->name;
        case BACOBJ_devinst:
            return number(static_cast<int32_t>(o->owner->device.instance));
        case BACOBJ_objinst:
            return number(o->objinst);
        case BACOBJ_objtype:
            return number(o->objtype);
        case BACOBJ_write:
            return number(o->write);
        case BACOBJ_priority:
            return number(o->priority);
        case BACOBJ_status:
            return number(o->status);
        case BACOBJ_val_io:
            return valueText(o, o->val_io);
        case BACOBJ_val_ws:
            return valueText(o, o->val_ws);
        default:
            return std::string();
    }
}

int bacCtlSetText(Element*, const char*) {
    updateBacnetTiming();
    return 0;
}

// Releases a halt and answers with the refusal: the pages expect it.
int bacctl_rpc(Document*, std::string&) {
    releasePolling();
    return RDOM_ILLEGAL_OPERATION;
}

void bacObjGetText(Element* e, std::string& out) {
    if (vdocPlain(e)) return;
    uint32_t slot = vdocInstance(e);
    if (slot >= server_obj_vect.size() || !server_obj_vect[slot]) return;
    // The names come from bac_servers.xml: escaped, they keep the reply
    // well formed.
    appendEscaped(out, fieldText(server_obj_vect[slot], vdocTag(e)));
}

int bacObjSetText(Element*, const char*) { return 0; }

}  // namespace

Document* bacCtlSetup() {
    Document* doc = makeVirtualDoc("bacctl", bacCtlTags[BACCTL_bacctl], nullptr, bacCtlSetText, bacctl_rpc, false);
    doc->m_root->addVirtChildren(bacCtlTags + BACCTL_server_update, 0, BACCTL_server_update);
    return doc;
}

Document* bacObjSetup() {
    return makeVirtualDoc("bacobj", bacObjTags[BACOBJ_bacobj], bacObjGetText, bacObjSetText, nullptr, false);
}

// The tree is replaced under the document lock, so no rdom command walks
// the elements being destroyed.
void bacObjRefresh() {
    if (!bacobj) return;
    DocumentLock lock;
    delete bacobj->m_root;
    bacobj->m_root = new Element(bacobj, bacObjTags[BACOBJ_bacobj]);
    for (size_t slot = 0; slot < server_obj_vect.size(); ++slot) {
        if (!server_obj_vect[slot]) continue;
        Element* obj = bacobj->m_root->addChild(bacObjTags[BACOBJ_obj]);
        obj->addVirtChildren(bacObjTags + BACOBJ_server, static_cast<int>(slot), BACOBJ_server);
    }
}
