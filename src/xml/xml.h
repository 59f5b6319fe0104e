// XML document model: documents and elements in memory, the event-driven
// parser with its tree builder, path lookup, writing and saving.
// Failures are reported by NULL results and Document::m_valid, never by
// exceptions.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

class Document;
class Element;

enum doc_type_t : int32_t {
    DOC_FILE = 0,     // element texts are stored in the elements
    DOC_VIRTUAL = 1,  // an element without stored text is served by the hooks
};

// An untagged 32-bit value: an integer or the bits of a float. As an
// element's virtual index: instance in the high 16 bits, tag index in the
// low 16 bits, -1 for a plain element. Also one retained-memory cell.
union glv_t {
    int32_t i;
    uint32_t u;
    float f;

    constexpr glv_t() : i(0) {}
    // From any integer (kept modulo 2^32). A float has no conversion: its
    // bits go through .f.
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    constexpr glv_t(T v) : u(static_cast<uint32_t>(v)) {}

    friend constexpr bool operator==(glv_t a, glv_t b) { return a.u == b.u; }
    friend constexpr bool operator!=(glv_t a, glv_t b) { return a.u != b.u; }
};
static_assert(sizeof(glv_t) == 4, "glv_t is one 32-bit cell");

// Hooks of a virtual document (also rpc on some file documents).
// get: append the live text of the element to out, unescaped.
typedef void (*doc_get_t)(Element* element, std::string& out);
// set: carry out a write of text to the element; 0 accepted, else refused
// (a reason may be left in the document's m_error).
typedef int (*doc_set_t)(Element* element, const char* text);
// rpc: answer a whole request document by appending to response; 0 when
// answered, else an rdom result code.
typedef int (*doc_rpc_t)(Document* request, std::string& response);

// The two expansions of a list X(id, text): the ids (their positions, from
// 0) and the texts in the same order.
#define QX_LIST_ID(id, text) id,
#define QX_LIST_TEXT(id, text) text,

// The rdom result codes with their texts, in code order from 0: what an rpc
// hook of any subsystem answers, and what the rdom handler replies.
#define QX_RDOM_RESULTS(X)                                  \
    X(RDOM_SUCCESS, "success")                              \
    X(RDOM_ATTRIBUTE_NOT_FOUND, "attribute not found")      \
    X(RDOM_DOC_NOT_SPECIFIED, "document not specified")     \
    X(RDOM_DOC_NOT_OPEN, "document not open")               \
    X(RDOM_COULD_NOT_OPEN, "could not open document")       \
    X(RDOM_ELEMENT_NOT_FOUND, "element not found")          \
    X(RDOM_TAG_NOT_FOUND, "tag not found")                  \
    X(RDOM_ILLEGAL_OPERATION, "illegal operation")          \
    X(RDOM_MISSING_TEXT, "missing text")                    \
    X(RDOM_BUFFER_OVERFLOW, "buffer overflow")              \
    X(RDOM_FILE_NOT_FOUND, "file not found")                \
    X(RDOM_OUT_OF_MEMORY, "out of memory")                  \
    X(RDOM_WRITE_ERROR, "write error")                      \
    X(RDOM_ILLEGAL_VALUE, "illegal value")                  \
    X(RDOM_XML_PARSING_ERROR, "xml parsing error")          \
    X(RDOM_ALLOCATION_FAILURE, "memory allocation failure") \
    X(RDOM_NOT_POST, "wrong request method; not POST")      \
    X(RDOM_DATA_READ_ERROR, "data read error")              \
    X(RDOM_DUPLICATE_VALUE, "duplicate value")              \
    X(RDOM_MISSING_ATTRIBUTE, "missing attribute")          \
    X(RDOM_PATH_NOT_FOUND, "path not found")                \
    X(RDOM_RPC_NOT_DEFINED, "rpc_fcn_not_defined")          \
    X(RDOM_UNKNOWN_ERROR, "unknown error code")

enum rdom_result_t : int32_t { QX_RDOM_RESULTS(QX_LIST_ID) };

// The copy of a document's file that a save with backup makes first; one
// left behind means that save did not finish.
constexpr char kDocBackupSuffix[] = ".bak";

// The steps of a save with backup, each told just before it is taken.
enum save_step_t : int32_t {
    SAVE_STEP_BACKUP = 0,       // copy the file to its backup
    SAVE_STEP_WRITE = 1,        // rewrite the file
    SAVE_STEP_DROP_BACKUP = 2,  // the file is written: remove the backup
};
typedef void (*save_report_t)(save_step_t step, const std::string& backup);

// One element or one attribute. An attribute is an Element in its owner's
// m_attributes whose m_text is the value; its own lists stay empty.
class Element {
public:
    Document* m_doc;                   // not owned
    Element* m_parent;                 // NULL: root, virtual child, detached
    std::list<Element*> m_attributes;  // document order; owned
    std::list<Element*> m_children;    // document order; owned
    char* m_name;                      // owned
    char* m_text;                      // owned; NULL when there is none
    glv_t m_glv;                       // -1 for a plain element
    bool m_protected = false;          // see protect()

    Element(Document* doc, const char* name);
    ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Lookups: exact names, first match in document order.
    Element* getChild(const char* name);
    char* getChildText(const char* name);  // stored text only, never the hook
    char* getAttrText(const char* name);
    int getChildren(std::vector<Element*>& out);
    int getChildren(std::vector<Element*>& out, const char* name);  // NULL: all

    // Stored text, else the get hook's output (valid until the next
    // hook-served read on the document), else NULL.
    char* getText();
    // The given pointer when stored or accepted, NULL when the set hook refused.
    const char* setText(const char* text);
    const char* setChildText(const char* name, const char* text);

    Element* addChild(const char* name);
    Element* addChild(const char* name, const char* text);
    Element* addElement(const char* name, const char* text, bool attribute);
    // Inserts before this element in its parent's list; NULL when not found.
    Element* addElementBefore(const char* name, const char* text, bool attribute);
    // names ends with a NULL entry; child k gets m_glv instance << 16 | (start + k).
    void addVirtChildren(const char* const* names, int instance, int start);
    // Destroys this element; returns the next sibling (see the .cpp). A
    // protected element is left in place and returned, as the root is.
    Element* remove();

    // Marks this element and every ancestor as referenced from outside
    // the tree (the point table keeps its chn_cfg elements for the whole
    // run): remove() leaves them in place, so no outside pointer dangles.
    // Removing their children and changing their texts stays allowed.
    // Call it with the tree lock held.
    void protect();
    bool isProtected() const { return m_protected; }

    // Writer: text escaped, own markup, and the element with its subtree.
    void escapeText(std::string& out);
    void eleOut(std::string& out);
    void output(std::string& out);
    void output(FILE* file);
    void output(std::string& out, bool deep);
};

class Document {
public:
    doc_type_t m_type;
    bool m_writable = false;
    bool m_valid = true;
    std::string m_dir;  // ends in '/' for a loaded file
    std::string m_name;
    Element* m_root = nullptr;  // owned
    std::string m_text;         // scratch for hook-served reads
    std::string m_error;        // reason left by a refusing set hook
    int m_indent = -1;          // writer level; -1 compact
    bool m_deep = false;        // writer descends into children
    bool m_listed = false;
    doc_get_t m_get = nullptr;
    doc_set_t m_set = nullptr;
    doc_rpc_t m_rpc = nullptr;

    static std::list<Document*> m_doc_list;  // open documents, in listing order
    static pthread_mutex_t mutex;            // the document lock (DocumentLock)

    // The tree lock of a file document that more than one thread reads or
    // changes (orv_cfg.xml: the rdom commands, the data access layer on
    // the BACnet and Sedona threads, the main loop's reload). Hold it
    // (DocTreeLock) around every walk or change of the tree and for as
    // long as a text pointer taken from the tree is used; copy texts out
    // before letting go. It is a leaf: take no other lock (and log
    // nothing) while holding it; it may be taken while holding
    // Document::mutex or bac_data_mtx. It may be taken again by its holder;
    // save() and toXml() take it themselves.
    std::recursive_mutex m_tree_mutex;

    Document(doc_type_t type, const char* name);
    // Loads an XML file; m_valid tells whether it worked.
    explicit Document(const char* path);
    // The same from fd, the file path names already opened by a caller that
    // checked it (the descriptor is the document's to close).
    Document(const char* path, int fd);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    void addToList();
    static Document* getOpen(const char* name);
    // Cuts the path in place, so it takes a writable copy.
    Element* getElement(char* path);

    // Replaces the tree with the one parsed from exactly length bytes;
    // this document, or NULL on failure (m_valid false).
    Document* parseData(const char* data, int length);
    // Parses a file into a fresh document; failure clears m_valid.
    Document* fromXml(const char* path);
    // The same from an open stream, which it closes.
    Document* fromStream(FILE* file);
    // Rewrites m_dir + m_name and removes its backup; 0, or -1 with the old
    // file and its backup untouched and errno telling why.
    int save();
    // Copies the file to its backup first, then saves (a failed copy does
    // not stop the save): a save cut short leaves the old contents in the
    // backup for the next start. 0, or -1 with errno set and the backup
    // kept. report, when given, is told of each step.
    int saveWithBackup(save_report_t report);
    // Writes the tree to path through an owner-only temporary file beside
    // it (see platReplaceFile); 0, or -1 with the old file untouched and
    // errno set.
    int toXml(const char* path);
};

// Holds a document's tree lock for one scope; a null document locks nothing.
class DocTreeLock {
public:
    explicit DocTreeLock(Document* doc) : m_doc(doc) {
        if (m_doc) m_doc->m_tree_mutex.lock();
    }
    ~DocTreeLock() {
        if (m_doc) m_doc->m_tree_mutex.unlock();
    }
    DocTreeLock(const DocTreeLock&) = delete;
    DocTreeLock& operator=(const DocTreeLock&) = delete;

private:
    Document* m_doc;
};

// Holds the document lock for one scope: the rdom commands with their hooks,
// and every change of the document list, run under it.
class DocumentLock {
public:
    DocumentLock() { pthread_mutex_lock(&Document::mutex); }
    ~DocumentLock() { pthread_mutex_unlock(&Document::mutex); }
    DocumentLock(const DocumentLock&) = delete;
    DocumentLock& operator=(const DocumentLock&) = delete;
};

// Parser events and state shared with the handler.
enum xmlparser_event_t : int32_t {
    XML_EVENT_END = 0,              // end tag or "/>"; name
    XML_EVENT_ATTRIBUTE = 1,        // attr_name, value
    XML_EVENT_ATTRIBUTES_DONE = 2,  // no fields
    XML_EVENT_TEXT = 3,             // value
    XML_EVENT_START = 4,            // name
};

struct xmlparser_data_t {
    int avail;        // input bytes not yet read
    const char* cur;  // buffer input
    FILE* file;       // file input; NULL for a buffer
    char* name;       // valid during the handler call only
    char* attr_name;
    char* value;
    int (*handler)(xmlparser_data_t* data, xmlparser_event_t event);  // nonzero stops
    void* user;
};

// 0 when the input is used up, -1 on a bad entity, input ending inside
// markup or text, or a handler refusal. The caller fills avail, file or
// cur, handler and user.
int xmlParse(xmlparser_data_t* data);

// Appends length bytes of text with the writer's five escapes.
void escapeXml(std::string& out, const char* text, size_t length);

// Opens path for binary reading and stores its size (0 when unknown);
// NULL when it cannot be opened or is a folder (size untouched). The
// caller closes it.
FILE* readFileStats(const char* path, unsigned* size);
