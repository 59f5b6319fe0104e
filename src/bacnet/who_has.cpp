// Who-Has: the request decoder, the lookup of the object by name or by
// identifier among the points and the Device, and the I-Have answer.
#include <cstring>
#include <string>

#include "bacnet/engine.h"
#include "bacnet/properties.h"
#include "core/data_access.h"
#include "core/point_table.h"

namespace {

constexpr uint32_t kMaxName = 120;
// Remote broadcast on the asker's network (octets 2-3 its number, DLEN 0,
// hop count 255), or the local network; both end with the I-Have header.
constexpr uint8_t whoHasNPDUdnet[] = {0x01, 0x20, 0xFF, 0xFF, 0x00, 0xFF, 0x10, 0x01};
constexpr uint8_t whoHasNPDUlocal[] = {0x01, 0x00, 0x10, 0x01};
// The longest I-Have: the header, two identifiers and a name of 120
// octets with its tag, length, character set and code page.
constexpr size_t kIHaveSize = sizeof whoHasNPDUdnet + 2 * 5 + 3 + 2 + kMaxName;

uint32_t deviceId() { return makeObjectId(kObjectTypeDevice, di.instance); }

bool sameText(const frCharString& a, const frCharString& b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.text, b.text, a.length) == 0);
}

// The identifier of the object of that name: a point first, then the
// Device; false when none has it.
bool findByName(const frCharString& name, uint32_t* objid) {
    if (name.charset != 0) return false;
    uint32_t n = name.length < kMaxName ? name.length : kMaxName;
    const char* text = reinterpret_cast<const char*>(name.text);
    // A name with a NUL in it is no point's name.
    int32_t index = std::memchr(text, 0, n) ? -1 : clientGetObjIndexByName(std::string(text, n).c_str());
    if (const obj_data_t* point = getObjPtr(index)) {
        *objid = point->obj_id;
        return true;
    }
    frCharString cut = name;
    cut.length = n;
    if (!sameText(cut, ourdevicename)) return false;
    *objid = deviceId();
    return true;
}

}  // namespace

bool frWhoHasLookup(bool byName, uint32_t objid, const frCharString* name, uint32_t* foundId, frCharString* foundName,
                    char* storage) {
    if (byName) {
        if (!name || !findByName(*name, foundId)) return false;
        *foundName = *name;
        return true;
    }
    int32_t index = clientGetObjIndexByID(objid);
    if (index >= 0) {
        if (clientGetObjName(index, storage, kMaxName + 1) < 0) storage[0] = 0;
        foundName->text = reinterpret_cast<uint8_t*>(storage);
        foundName->length = static_cast<uint32_t>(std::strlen(storage));
        foundName->charset = 0;
    } else if (objid == deviceId()) {
        *foundName = ourdevicename;
    } else {
        return false;
    }
    *foundId = objid;
    return true;
}

void fraWhoHas(uint16_t net, bool byName, uint32_t objid, const frCharString* name, uint8_t port) {
    char storage[kMaxName + 1];
    uint32_t found;
    frCharString foundName;
    if (frWhoHasLookup(byName, objid, name, &found, &foundName, storage)) frTransmitIHave(net, found, foundName, port);
}

// Who-Has-Request ::= SEQUENCE { limits SEQUENCE { deviceInstanceRangeLowLimit [0],
//   deviceInstanceRangeHighLimit [1] } OPTIONAL,
//   object CHOICE { objectIdentifier [2], objectName [3] } }
void HandleWhoHas(frPacket* p) {
    const uint8_t* pos = p->apdu + 2;
    const uint8_t* end = p->apdu + p->length;
    int t = dPEEK(pos, end);
    if (t >= 0 && (t & 0xF8) == contextTag(0) && !frInstanceInLimits(pos, end)) return;
    t = dPEEK(pos, end);
    if (t < 0) return;
    if ((t & 0xF8) == contextTag(2)) {
        uint32_t type;
        uint32_t instance = dOBJECTID(pos, end, &type);
        if (!pos) return;
        fraWhoHas(p->peer.net, false, makeObjectId(type, instance), nullptr, p->peer.port);
    } else if ((t & 0xF8) == contextTag(3)) {
        uint8_t text[kMaxName];
        frCharString name;
        name.text = text;
        dCHARSTRING(pos, end, &name, kMaxName);
        if (pos) fraWhoHas(p->peer.net, true, 0, &name, p->peer.port);
    }
}

// I-Have-Request ::= SEQUENCE { deviceIdentifier, objectIdentifier, objectName }
void frTransmitIHave(uint16_t net, uint32_t objid, const frCharString& name, uint8_t port) {
    if (commEnabled == kCommDisabled) return;
    uint8_t npdu[kIHaveSize];
    uint8_t* end = npdu + sizeof npdu;
    uint8_t* q = npdu;
    if (net != 0) {
        std::memcpy(q, whoHasNPDUdnet, sizeof whoHasNPDUdnet);
        q[2] = static_cast<uint8_t>(net >> 8);
        q[3] = static_cast<uint8_t>(net);
        q += sizeof whoHasNPDUdnet;
    } else {
        std::memcpy(q, whoHasNPDUlocal, sizeof whoHasNPDUlocal);
        q += sizeof whoHasNPDUlocal;
    }
    frCharString cut = name;
    if (cut.length > kMaxName) cut.length = kMaxName;
    q = etagOBJECTID(q, end, kTagOctetObjectId - 4, makeObjectId(kObjectTypeDevice, di.instance));
    q = etagOBJECTID(q, end, kTagOctetObjectId - 4, objid);
    q = eCHARSTRING(q, end, cut);
    if (q) macTransmit(port, nullptr, static_cast<uint16_t>(q - npdu), npdu);
}
