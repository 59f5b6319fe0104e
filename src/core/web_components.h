// The web components that the web pages and the Sedona application
// exchange values through, one per child of the webc.xml root.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "xml/xml.h"

// Fields are read and written whole by the web and Sedona threads.
struct web_component_t {
    std::atomic<int32_t> output_cfg{0};
    std::atomic<float> value{0.0f};
    std::atomic<float> min_value{0.0f};
    std::atomic<float> max_value{100.0f};
    std::atomic<uint8_t> placed{0};
};
extern std::vector<web_component_t> webComponent;
extern web_component_t* client_webc;
extern int32_t client_webc_qty;
// Builds webComponent from the children of doc's root and publishes it.
void buildWebComponents(Document* doc);
