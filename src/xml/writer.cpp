// The writer: elements back to XML text, into a string or a file, and
// saving a document over its file.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/table.h"
#include "xml/xml.h"

namespace {

struct Escape {
    char character;
    const char* written;
};

constexpr Escape kEscapes[] = {
    {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"}, {'>', "&gt;"},
};

const char* escapeOf(char c) {
    const Escape* e = findRow(kEscapes, &Escape::character, c);
    return e ? e->written : nullptr;
}

const char* nameOf(const Element* e) { return e->m_name ? e->m_name : ""; }

void appendTabs(std::string& out, int count) {
    if (count > 0) out.append(static_cast<size_t>(count), '\t');
}

// A virtual element without stored text has one when the hook can serve it.
bool hasText(const Element* e) {
    if (e->m_text) return true;
    const Document* d = e->m_doc;
    return d && d->m_type == DOC_VIRTUAL && e->m_glv != -1 && d->m_get;
}

// The stored text escaped, else the hook's text raw (it may be markup).
void appendText(Element* e, std::string& out) {
    if (e->m_text)
        e->escapeText(out);
    else
        e->m_doc->m_get(e, out);
}

void appendStartTag(Element* e, int tabs, std::string& out) {
    appendTabs(out, tabs);
    out += '<';
    out += nameOf(e);
    for (Element* a : e->m_attributes) {
        out += ' ';
        out += nameOf(a);
        out += "=\"";
        a->escapeText(out);
        out += '"';
    }
}

void appendEndTag(Element* e, int tabs, bool lineEnd, std::string& out) {
    appendTabs(out, tabs);
    out += "</";
    out += nameOf(e);
    out += '>';
    if (lineEnd) out += '\n';
}

// The element's own markup; level -1 is compact (no TABs, no line end).
void appendOwn(Element* e, int tabs, int level, std::string& out) {
    appendStartTag(e, tabs, out);
    if (hasText(e)) {
        out += '>';
        appendText(e, out);
        appendEndTag(e, 0, false, out);
    } else {
        out += e->m_children.empty() ? "/>" : ">";
    }
    if (level != -1) out += '\n';
}

// Where the writer's pieces go: straight into a string, or one piece per
// write call into a file (the first failed write's errno is kept).
struct StringSink {
    std::string& out;
    std::string& begin() { return out; }
    void end() {}
};

struct FileSink {
    FILE* file;
    std::string piece;
    int error = 0;
    std::string& begin() {
        piece.clear();
        return piece;
    }
    void end() {
        if (fwrite(piece.data(), 1, piece.size(), file) != piece.size() && !error) error = errno ? errno : EIO;
    }
};

// Writes an element and, when the document is deep, its subtree, without
// recursion. An element with both a text and children is written as its
// start tag and text directly followed by the first child, so that the
// text reloads exactly; its end tag comes after the children.
template <class Sink>
void writeTree(Element* top, Sink& sink) {
    struct Frame {
        Element* e;
        std::list<Element*>::iterator next;
        int level;
    };
    Document* doc = top->m_doc;
    const int base = doc->m_indent;
    const bool indented = base != -1;
    const bool deep = doc->m_deep;
    std::vector<Frame> stack;
    bool textOpen = false;  // the next element follows a text on its line

    auto open = [&](Element* e, int level) {
        int tabs = textOpen ? 0 : level;
        textOpen = false;
        std::string& out = sink.begin();
        bool descend = deep && !e->m_children.empty();
        if (descend && hasText(e)) {
            appendStartTag(e, tabs, out);
            out += '>';
            appendText(e, out);
            textOpen = true;
        } else {
            appendOwn(e, tabs, level, out);
        }
        sink.end();
        if (descend) stack.push_back({e, e->m_children.begin(), level});
    };

    open(top, base);
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.e->m_children.end()) {
            appendEndTag(f.e, indented ? f.level : 0, indented, sink.begin());
            sink.end();
            doc->m_indent = f.level;
            stack.pop_back();
            continue;
        }
        Element* child = *f.next++;
        int level = indented ? f.level + 1 : -1;
        doc->m_indent = level;
        open(child, level);  // may grow the stack: f is not used after this
    }
    doc->m_indent = base;
}

// The whole tree into the open temporary file of a save; 0 or the errno
// of the first step that failed.
int writeSaved(Element* root, int fd) {
    int own = dup(fd);
    FILE* file = own < 0 ? nullptr : fdopen(own, "wb");
    if (!file) {
        int err = errno;
        if (own >= 0) close(own);
        return err;
    }
    FileSink sink{file, {}};
    writeTree(root, sink);
    int err = sink.error;
    if (fflush(file) != 0 && !err) err = errno;
    if (!err && ferror(file)) err = EIO;
    if (fclose(file) != 0 && !err) err = errno;
    return err;
}

void tell(save_report_t report, save_step_t step, const std::string& backup) {
    if (report) report(step, backup);
}

// The file is rewritten before its backup goes, so one of the two always
// holds a whole document.
int replaceFile(Document* doc, const std::string& path, const std::string& backup, save_report_t report) {
    if (doc->toXml(path.c_str()) != 0) return -1;
    tell(report, SAVE_STEP_DROP_BACKUP, backup);
    unlink(backup.c_str());
    return 0;
}

}  // namespace

void escapeXml(std::string& out, const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const char* written = escapeOf(text[i]);
        if (written)
            out += written;
        else
            out += text[i];
    }
}

void Element::escapeText(std::string& out) {
    if (m_text) escapeXml(out, m_text, strlen(m_text));
}

void Element::eleOut(std::string& out) {
    int level = m_doc ? m_doc->m_indent : -1;
    appendOwn(this, level, level, out);
}

void Element::output(std::string& out) {
    StringSink sink{out};
    writeTree(this, sink);
}

void Element::output(FILE* file) {
    FileSink sink{file, {}};
    writeTree(this, sink);
}

void Element::output(std::string& out, bool deep) {
    bool saved = m_doc->m_deep;
    m_doc->m_deep = deep;
    output(out);
    m_doc->m_deep = saved;
}

// The tree goes into a private temporary file beside the target, which
// replaces the target only once every byte is on disk; on any failure the
// old file stays as it was and errno tells why.
int Document::toXml(const char* path) {
    DocTreeLock lock(this);
    if (!m_root || !path) {
        errno = EINVAL;
        return -1;
    }
    int indent = m_indent;
    bool deep = m_deep;
    m_indent = 0;
    m_deep = true;
    int rc = platReplaceFile(path, kReplaceOwnerOnly, [this](int fd) { return writeSaved(m_root, fd); });
    int err = errno;
    m_indent = indent;
    m_deep = deep;
    errno = err;
    return rc;
}

int Document::save() {
    DocTreeLock lock(this);
    std::string path = m_dir + m_name;
    return replaceFile(this, path, path + kDocBackupSuffix, nullptr);
}

int Document::saveWithBackup(save_report_t report) {
    std::string path = m_dir + m_name;
    std::string backup = path + kDocBackupSuffix;
    tell(report, SAVE_STEP_BACKUP, backup);
    // A short read is reported as fcopy reports one.
    if (platCopyFile(path, backup) == kCopyReadError) std::fputs("Reading error", stderr);
    tell(report, SAVE_STEP_WRITE, backup);
    return replaceFile(this, path, backup, report);
}
