// The text form of an image, one directive or instruction per line; ';'
// starts a comment. See examples/sample_kits.sasm for every directive.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "scode_builder.h"

namespace scodeasm {

namespace {

// quoted records whether the text came from a quoted literal. Most directives look only at text,
// but str insists on the flag.
struct Token {
    std::string text;
    bool quoted = false;
};

// On entry i is at the character after the backslash; on success it is left on the last character
// of the escape, so the caller's own increment steps past it. For \x41, i moves from 'x' to '1'
// and 'A' is appended. An unlisted escape, or \x with fewer than two characters left on the line,
// returns false.
bool unescape(const std::string& line, size_t& i, std::string& out) {
    char c = line[i];
    if (c == 'n')
        out += '\n';
    else if (c == 't')
        out += '\t';
    else if (c == '0')
        out += '\0';
    else if (c == '\\' || c == '"')
        out += c;
    else if (c == 'x' && i + 2 < line.size()) {
        out += char(std::strtol(line.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
    } else
        return false;
    return true;
}

// Appends the tokens of one line. A blank or comment-only line succeeds with none, and an empty
// literal "" still yields a token.
bool tokenize(const std::string& line, std::vector<Token>& out, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        Token t;
        // The literal is consumed whole here, so a ';' or a space inside it is plain text and
        // never reaches the tests above.
        if (c == '"') {
            t.quoted = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] != '\\') {
                    t.text += line[i];
                } else if (++i >= line.size() || !unescape(line, i, t.text)) {
                    error = "bad escape in text";
                    return false;
                }
            }
            if (i >= line.size()) {
                error = "text without closing quote";
                return false;
            }
            ++i;
        } else {
            while (i < line.size() && !std::strchr(" \t\r;\"", line[i])) t.text += line[i++];
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Accepts an optional '-', then decimal or 0x digits, and the whole string must be used up. The
// base is given explicitly, so 010 is ten, not octal. v is written only on success.
bool parseInt(const std::string& s, int64_t& v) {
    if (s.empty()) return false;
    const char* p = s.c_str();
    bool neg = *p == '-';
    if (neg) ++p;
    // strtoull would itself skip blanks and take a sign, so a digit is demanded first; this
    // rejects "--5".
    if (!*p || !std::isdigit(static_cast<unsigned char>(*p))) return false;
    int base = (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) ? 16 : 10;
    errno = 0;
    char* end = nullptr;
    uint64_t u = std::strtoull(base == 16 ? p + 2 : p, &end, base);
    if (errno || *end || end == (base == 16 ? p + 2 : p)) return false;
    // A positive value may use all 64 bits, so 0xFFFFFFFFFFFFFFFF becomes -1; a negative one may
    // go down to -2^63 and no further.
    if (neg && u > uint64_t(1) << 63) return false;
    // Negated unsigned, so that the most negative long needs no overflow.
    v = int64_t(neg ? 0 - u : u);
    return true;
}

// Whatever parses as an integer becomes a number, quoted or not; anything else is passed on as
// text.
Operand operand(const std::string& s) {
    int64_t v;
    if (parseInt(s, v)) return Operand(v);
    return Operand(s);
}

// Feeds the Builder line by line. It has two states, inside a method or outside, and the same line
// is read as an instruction or as a directive accordingly.
class TextAssembler {
public:
    bool run(const std::string& text, std::vector<uint8_t>& out, std::string& error);

private:
    bool directive(const std::vector<Token>& t);
    bool instruction(const std::vector<Token>& t);
    bool need(const std::vector<Token>& t, size_t n, const char* usage);
    bool number(const Token& t, int64_t& v);
    // Always returns false, so callers can report and leave in one expression.
    bool fail(const std::string& msg) {
        error_ = "line " + std::to_string(line_) + ": " + msg;
        return false;
    }
    std::vector<Operand> operands(const std::vector<Token>& t, size_t from) {
        std::vector<Operand> ops;
        for (size_t i = from; i < t.size(); ++i) ops.push_back(operand(t[i].text));
        return ops;
    }

    Builder b_;
    // Null outside a method. Set by the method directive and cleared by end; run chooses the
    // parser by it.
    Method* method_ = nullptr;
    int line_ = 0;
    std::string error_;
};

// n counts the directive word itself, so "int LABEL VALUE" needs 3.
bool TextAssembler::need(const std::vector<Token>& t, size_t n, const char* usage) {
    return t.size() == n || fail(std::string("usage: ") + usage);
}

bool TextAssembler::number(const Token& t, int64_t& v) {
    return parseInt(t.text, v) || fail("not a number: " + t.text);
}

bool TextAssembler::instruction(const std::vector<Token>& t) {
    const std::string& first = t[0].text;
    method_->atLine(line_);
    // A lone ":" has no name and falls through to be treated as a mnemonic.
    if (t.size() == 1 && first.size() > 1 && first.back() == ':') {
        method_->label(first.substr(0, first.size() - 1));
        return true;
    }
    if (first == "end") {
        method_ = nullptr;
        return need(t, 1, "end");
    }
    // Literal bytes placed in the method's code; with no values, an empty run is added.
    if (first == "db") {
        std::vector<uint8_t> bytes;
        for (size_t i = 1; i < t.size(); ++i) {
            int64_t v;
            if (!number(t[i], v)) return false;
            if (v < 0 || v > 255) return fail("byte out of range: " + t[i].text);
            bytes.push_back(uint8_t(v));
        }
        method_->raw(std::move(bytes));
        return true;
    }
    // The mnemonic is not checked here, only handed over with its operands.
    method_->op(first, operands(t, 1));
    return true;
}

bool TextAssembler::directive(const std::vector<Token>& t) {
    const std::string& d = t[0].text;
    int64_t a = 0, c = 0, e = 0;
    if (d == "header") {
        for (size_t i = 1; i < t.size(); ++i) {
            // Splits at the first '=', so later ones belong to the value.
            size_t eq = t[i].text.find('=');
            if (eq == std::string::npos) return fail("header fields are name=value");
            b_.set(t[i].text.substr(0, eq), operand(t[i].text.substr(eq + 1)));
        }
        return true;
    }
    if (d == "method") {
        if (!need(t, 4, "method LABEL PARAMS LOCALS") || !number(t[2], a) || !number(t[3], c)) return false;
        method_ = &b_.method(t[1].text, int(a), int(c));
        return true;
    }
    // One-argument directives.
    static const std::map<std::string, std::function<void(Builder&, const Token&, int64_t)>> simple = {
        {"data", [](Builder& b, const Token&, int64_t v) { b.dataSize(uint32_t(v)); }},
        {"truncate", [](Builder& b, const Token&, int64_t v) { b.truncate(uint32_t(v)); }},
        {"pad", [](Builder& b, const Token&, int64_t v) { b.pad(uint32_t(v)); }},
        {"main", [](Builder& b, const Token& l, int64_t) { b.mainMethod(l.text); }},
        {"resume", [](Builder& b, const Token& l, int64_t) { b.resumeMethod(l.text); }},
        {"test", [](Builder& b, const Token& l, int64_t) { b.test(l.text); }},
    };
    auto s = simple.find(d);
    if (s != simple.end()) {
        if (!need(t, 2, (d + " VALUE").c_str())) return false;
        // These three take a name, which must not go through number(); a then stays 0 and their
        // handlers ignore it.
        bool label = d == "main" || d == "resume" || d == "test";
        if (!label && !number(t[1], a)) return false;
        s->second(b_, t[1], a);
        return true;
    }
    // Everything below reads t[1], so a lone word has to stop here.
    if (t.size() < 2) return fail("unknown directive " + d);
    const std::string& label = t[1].text;
    if (d == "kit") {
        if (!need(t, 4, "kit NAME \"VERSION\" CHECKSUM") || !number(t[3], a)) return false;
        b_.kit(t[1].text, t[2].text, uint32_t(a));
    } else if (d == "int" || d == "long") {
        if (!need(t, 3, "int|long LABEL VALUE") || !number(t[2], a)) return false;
        d == "int" ? b_.int32(label, a) : b_.int64(label, a);
    } else if (d == "float" || d == "double") {
        if (!need(t, 3, "float|double LABEL VALUE|0xBITS")) return false;
        // A 0x value is the raw bit pattern: float X 0x3F800000 stores 1.0. If it isn't an
        // integer, as in 0x1.8p1, strtod below reads it as a hex float, 3.0, and the message
        // number() left in error_ goes unused.
        if (t[2].text.rfind("0x", 0) == 0 && number(t[2], a)) {
            d == "float" ? b_.int32(label, a) : b_.int64(label, a);
        } else {
            char* end = nullptr;
            double v = std::strtod(t[2].text.c_str(), &end);
            if (*end) return fail("not a number: " + t[2].text);
            d == "float" ? b_.float32(label, float(v)) : b_.float64(label, v);
        }
    } else if (d == "str") {
        if (!need(t, 3, "str LABEL \"TEXT\"") || !t[2].quoted) return fail("usage: str LABEL \"TEXT\"");
        b_.str(label, t[2].text);
    } else if (d == "bytes" || d == "zeros") {
        std::vector<uint8_t> bytes;
        // zeros adds up its counts: "zeros L 3 5" gives 8 bytes.
        for (size_t i = 2; i < t.size(); ++i) {
            if (!number(t[i], a)) return false;
            if (d == "zeros")
                bytes.resize(bytes.size() + size_t(a));
            else
                bytes.push_back(uint8_t(a));
        }
        b_.bytes(label, std::move(bytes));
    } else if (d == "u16s" || d == "vtable") {
        b_.u16s(label, operands(t, 2));
    } else if (d == "u32s") {
        b_.u32s(label, operands(t, 2));
    } else if (d == "type") {
        if (!need(t, 5, "type LABEL ID SIZE INIT") || !number(t[2], a) || !number(t[3], c)) return false;
        // The last field may be a number or a name, while ID and SIZE must be numbers.
        b_.type(label, int(a), int(c), operand(t[4].text));
    } else if (d == "slot") {
        if (!need(t, 4, "slot LABEL TYPE HANDLE") || !number(t[3], e)) return false;
        b_.slot(label, operand(t[2].text), int(e));
    } else {
        return fail("unknown directive " + d);
    }
    return true;
}

bool TextAssembler::run(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    size_t pos = 0;
    // The bound is inclusive so that text after the last newline is still a line; without a
    // further newline pos becomes size + 1, which ends the loop.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        // Counted before blank lines are skipped, so messages match the source, starting from 1.
        ++line_;
        std::vector<Token> t;
        if (!tokenize(line, t, error_)) {
            // tokenize leaves a bare message in error_; fail builds the prefixed string completely
            // before assigning it, so passing error_ to itself works.
            fail(error_);
            error = error_;
            return false;
        }
        if (t.empty()) continue;
        b_.atLine(line_);
        bool ok = method_ ? instruction(t) : directive(t);
        if (!ok) {
            error = error_;
            return false;
        }
    }
    // Input that ends inside a method is refused before build is called.
    if (method_) {
        error = "missing end of the last method";
        return false;
    }
    return b_.build(out, error);
}

}  // namespace

// Each call gets its own assembler, so no labels, line count or open method carry over from an
// earlier text.
bool assemble(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
    TextAssembler a;
    return a.run(text, out, error);
}

}  // namespace scodeasm
