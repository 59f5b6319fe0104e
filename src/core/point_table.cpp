// The point table and its lookup maps. Until the table is built from the
// configuration, start-up publishes an empty one.
#include "core/core.h"
#include "bacnet/bacnet.h"

std::vector<unit_data_t> unit_data;
std::vector<obj_data_t*> obj_data;
std::vector<Element*> obj_ele;
obj_data_t** client_obj = nullptr;
int32_t client_obj_qty = 0;
std::map<int32_t, int32_t> obj_instance_map;
std::map<uint32_t, int32_t> obj_id_map;
std::map<std::string, int32_t> obj_name_map;

void loadPointTable() {
    unit_data.clear();
    obj_data.clear();
    obj_ele.clear();
    client_obj_qty = 0;
    updateMaps();
}

void loadObjData(Element*, obj_data_t*, unit_type_t, int) {}

void updateMaps() {
    pthread_mutex_lock(&bac_data_mtx);
    obj_instance_map.clear();
    obj_id_map.clear();
    obj_name_map.clear();
    pthread_mutex_unlock(&bac_data_mtx);
}
