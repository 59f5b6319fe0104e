// The web components that the web pages and the Sedona application
// exchange values through, one per child of the webc.xml root.
#include "core/web_components.h"

#include <cstdlib>

std::vector<web_component_t> webComponent;
web_component_t* client_webc = nullptr;
int32_t client_webc_qty = 0;

void buildWebComponents(Document* doc) {
    std::vector<Element*> children;
    if (doc && doc->m_root) doc->m_root->getChildren(children);
    // Atomics cannot be copied: the vector is made at its final size.
    webComponent = std::vector<web_component_t>(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        const char* text = children[i]->m_text;
        webComponent[i].value = text ? static_cast<float>(std::strtod(text, nullptr)) : 0.0f;
    }
    client_webc = webComponent.data();
    client_webc_qty = static_cast<int32_t>(webComponent.size());
}
