// Kit platWin32: the yield request the host sleeps on, and the embedded
// platform manifest.
#include "sedona/natives.h"

// The host sleeps this long when main or resume next returns the yield
// result.
Cell platWin32_Win32YieldPlatformService_doYield(SvmContext*, Cell* p) {
    yieldNs = wideParam(p);
    return zeroCell;
}

Cell platWin32_PlatformManifestServer_getPmSize(SvmContext*, Cell*) { return intCell(int32_t(pmSize)); }

Cell platWin32_PlatformManifestServer_getPmBytes(SvmContext* vm, Cell*) { return addrCell(vm->natives.pmImage); }
