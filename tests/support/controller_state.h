// The documents and tables start-up leaves behind once orv_cfg.xml and
// webc.xml are open: shared by the in-process web tests and the rdom fuzz
// target, which links no test library, so it stays header-only.
#pragma once

#include <vector>

#include "core/config_docs.h"
#include "core/kit_list.h"
#include "core/object_table.h"
#include "core/point_table.h"
#include "core/util.h"
#include "core/web_components.h"
#include "web/web.h"

namespace qxtest {

// Deletes what an earlier controller of this process left listed.
inline void forgetControllerDocuments() {
    for (Document** d : {&cfg, &webc, &vdocSys, &vdocSts, &vdocKit, &vdocRtd, &vdocWebv, &chnData}) {
        delete *d;
        *d = nullptr;
    }
}

// With cfg and webc loaded: the point table, web components, object table,
// kit list and the virtual documents, in start-up's order.
inline void buildControllerState(const std::vector<kit_data_c>& kits) {
    if (!obj_data_mtx) mtxInit(&obj_data_mtx);
    loadPointTable();
    buildWebComponents(webc);
    publishPointTable();
    init_objects(&bacnet_object);
    kit_data = kits;
    chnData = chnData_setup();
    vdocSys = orvSys_setup();
    vdocKit = orvKit_setup();
    vdocRtd = orvRtd_setup();
    vdocSts = orvSts_setup();
    vdocWebv = orvWebv_setup();
}

}  // namespace qxtest
