// Virtual documents: created, listed, with root, hooks and writable flag,
// and what an element's virtual index holds.
#pragma once

#include <cstdint>

#include "xml/xml.h"

Document* makeVirtualDoc(const char* name, const char* root, doc_get_t get, doc_set_t set, doc_rpc_t rpc,
                         bool writable);
inline uint32_t vdocTag(const Element* e) { return e->m_glv.u & 0xFFFFu; }
inline uint32_t vdocInstance(const Element* e) { return e->m_glv.u >> 16; }
inline bool vdocPlain(const Element* e) { return e->m_glv == -1; }
