// Who-Has: the object by name or by identifier among the points and the
// Device, answered with I-Have.
#include <cstring>
#include <string>

#include "bacnet/engine.h"
#include "core/core.h"

namespace {

constexpr uint32_t kObjectTypeDevice = 8;
constexpr uint32_t kMaxName = 120;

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

bool frWhoHasLookup(bool byName, uint32_t objid, const frCharString* name, uint32_t* foundId,
                    frCharString* foundName, char* storage) {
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
    if (frWhoHasLookup(byName, objid, name, &found, &foundName, storage))
        frTransmitIHave(net, found, foundName, port);
}
