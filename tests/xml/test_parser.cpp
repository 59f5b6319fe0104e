// The event parser: the events it sends for each input and its result.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "xml/xml.h"

namespace {

// Events as "S:name", "A:name=value", "D", "T:text", "E:name", joined by '|'.
int recordEvent(xmlparser_data_t* d, xmlparser_event_t event) {
    std::string& log = *static_cast<std::string*>(d->user);
    // A separator goes in only before a second or later event, so a log without events stays the
    // empty string that the table expects.
    if (!log.empty()) log += '|';
    switch (event) {
        case XML_EVENT_START:
            log += std::string("S:") + d->name;
            break;
        case XML_EVENT_ATTRIBUTE:
            log += std::string("A:") + d->attr_name + "=" + d->value;
            break;
        case XML_EVENT_ATTRIBUTES_DONE:
            log += "D";
            break;
        case XML_EVENT_TEXT:
            log += std::string("T:") + d->value;
            break;
        case XML_EVENT_END:
            log += std::string("E:") + d->name;
            break;
    }
    // Zero lets the parse go on. refuseStart below shows what any other answer does.
    return 0;
}

// One parse as a value, so a test can compare the result and the event log separately.
struct Parsed {
    int result;
    std::string events;
};

// Takes avail apart from the input, so a test can claim fewer bytes than the buffer holds, or a
// negative count. The log is written straight into the returned struct through d.user.
Parsed parseBuffer(const std::string& input, int avail) {
    Parsed p{0, ""};
    // Zeroing leaves d.file null. FileInput does the reverse and sets file but not cur.
    xmlparser_data_t d = {};
    d.avail = avail;
    d.cur = input.data();
    d.handler = recordEvent;
    d.user = &p.events;
    p.result = xmlParse(&d);
    return p;
}

// Uses size() rather than strlen, so bytes after an embedded NUL are counted too.
Parsed parseBuffer(const std::string& input) { return parseBuffer(input, static_cast<int>(input.size())); }

// A row of the table. The last field is printed when the row fails and takes no part in the check.
struct Case {
    const char* input;
    int result;
    const char* events;  // on failure: the events sent before it
    const char* shows;
};

// Several rows pin down how literally attributes are read. In <a x = "" y="2"/> the name runs to
// '=', giving "x " with its blank; the blank after '=' is then taken as the opening quote, so the
// value ends at once, empty, at the first double quote. The next name starts at the second quote
// and becomes '" y'. Changing how quotes or blanks are handled changes these expected strings.
const Case kCases[] = {
    {"<a/>", 0, "S:a|E:a", "empty element"},
    {"<a></a>", 0, "S:a|E:a", "start and end tag"},
    {"<a>x</a>", 0, "S:a|T:x|E:a", "text"},
    {"<a> x</a>", 0, "S:a|T: x|E:a", "text is not trimmed by the parser"},
    {"<a />", 0, "S:a|D|E:a", "attributes done after a blank"},
    {"<a b=\"1\">t</a>", 0, "S:a|A:b=1|D|T:t|E:a", "attribute then text"},
    {"<a x=\"1\"y=\"2\"/>", 0, "S:a|A:x=1|A:y=2|D|E:a", "no blank needed between attributes"},
    {"<a x='v' y=\"/>", 0, "S:a|A:x=v' y=|D|E:a", "single quote opens, value runs to a double quote"},
    {"<a x = \"\" y=\"2\"/>", 0, "S:a|A:x =|A:\" y=2|D|E:a", "blanks around '='"},
    {"<a b>c=\"1\"/>", 0, "S:a|A:b>c=1|D|E:a", "attribute name runs to '='"},
    {"<a>&lt;&amp;&gt;&quot;&apos;</a>", 0, "S:a|T:<&>\"'|E:a", "the five entities"},
    {"<a x=\"&quot;&lt;\"/>", 0, "S:a|A:x=\"<|D|E:a", "entities in a value"},
    {"<a>&#65;</a>", -1, "S:a", "numeric reference"},
    {"<a>&LT;</a>", -1, "S:a", "entity names are case-sensitive"},
    {"<a>&abcdefg;</a>", -1, "S:a", "unknown seven-letter entity"},
    {"<a>&abcdefgh;</a>", -1, "S:a", "eight letters are too long"},
    {"<a>&;</a>", -1, "S:a", "empty entity"},
    {"<a>x&amp;", -1, "S:a", "entity ends the input"},
    {"<a></b>", 0, "S:a|E:b", "end tags are not matched"},
    {"<a></a >", 0, "S:a|E:a ", "end tag name keeps blanks"},
    {"<a>", -1, "S:a", "input ends before the end tag"},
    {"<a>text", -1, "S:a", "input ends inside text"},
    {"<a>x<", -1, "S:a|T:x", "input ends after the '<' of text"},
    {"<a", -1, "", "input ends inside a name"},
    {"<a ", -1, "S:a", "input ends inside attributes"},
    {"<a x", -1, "S:a", "input ends inside an attribute name"},
    {"<a x=", -1, "S:a", "input ends at the opening quote"},
    {"<a x=\"1", -1, "S:a", "input ends inside a value"},
    {"<a></a", -1, "S:a", "input ends inside an end tag"},
    {"<a/", 0, "S:a|E:a", "the '>' of \"/>\" is not required"},
    {"<a/>\n\n\n", 0, "S:a|E:a", "blank lines after the root"},
    {"<a/><b/>", 0, "S:a|E:a|S:b|E:b", "two top-level elements"},
    {"", 0, "", "empty input"},
    {"   \n", 0, "", "blanks only"},
    {"<", 0, "", "a final '<' is skipped"},
    {"xyz<", 0, "", "text and a final '<' outside markup"},
    {"<?xml version=\"1.0\"?><a/>", 0, "S:a|E:a", "declaration skipped"},
    {"<!-- c --><a/>", 0, "S:a|E:a", "comment skipped"},
    {"<!-- a-b - c --><a/>", 0, "S:a|E:a", "single dashes inside a comment"},
    {"<!-- x ---><a/>", 0, "", "three dashes and '>' do not end a comment"},
    {"<!DOCTYPE a><a/>", 0, "", "a declaration swallows up to a comment end"},
    {"<!DOCTYPE a><a/><!-- c --><b/>", 0, "S:b|E:b", "found again after a comment end"},
    {"<!-- open", 0, "", "input ends inside a comment"},
    {"<a><!--c-->x</a>", 0, "S:a|E:a", "text after a comment is skipped"},
    {"<a>x<b/>y</a>", 0, "S:a|T:x|S:b|E:b|E:a", "text after a child is skipped"},
    {"<a><b>1</b>tail</a>", 0, "S:a|S:b|T:1|E:b|E:a", "tail after a child is skipped"},
    {"<>x></>", 0, "S:>x|E:", "first name character is taken whatever it is"},
};

TEST(XmlParse, EventsAndResults) {
    for (const Case& c : kCases) {
        // The conversion to std::string stops at the first NUL, which is why inputs with NUL bytes
        // have a test of their own.
        Parsed p = parseBuffer(c.input);
        // EXPECT rather than ASSERT, so one bad row does not hide those after it.
        EXPECT_EQ(p.result, c.result) << c.shows << ": " << c.input;
        EXPECT_EQ(p.events, c.events) << c.shows << ": " << c.input;
    }
}

TEST(XmlParse, ReadsExactlyAvailBytes) {
    // The rest of the buffer is never looked at.
    EXPECT_EQ(parseBuffer("<a/>junk<b/>", 4).events, "S:a|E:a");
    // Three bytes leave just "<a>", so the result is that of an input ending before the end tag.
    EXPECT_EQ(parseBuffer("<a>x</a>", 3).result, -1);
    EXPECT_EQ(parseBuffer("<a/>", 0).events, "");
    // A negative count ends with 0, the same result as the empty input in the table.
    EXPECT_EQ(parseBuffer("<a/>", -5).result, 0);
}

TEST(XmlParse, NulBytes) {
    // The length must be given, since a plain literal would be cut at the NUL: "<a>&l", the NUL
    // and "t;</a>" make 5 + 1 + 6 = 12 bytes.
    std::string nulInEntity("<a>&l\0t;</a>", 12);
    EXPECT_EQ(parseBuffer(nulInEntity).result, -1);
    std::string nulInText("<a>x\0y</a>", 10);
    // In text a NUL does not fail the parse, unlike the one inside an entity above.
    EXPECT_EQ(parseBuffer(nulInText).result, 0);
}

// Answers 7 rather than -1 to show that xmlParse reports its own -1 and does not pass the
// handler's number on.
int refuseStart(xmlparser_data_t*, xmlparser_event_t event) { return event == XML_EVENT_START ? 7 : 0; }

TEST(XmlParse, HandlerRefusalStops) {
    // The declaration sends no event, so the refusal falls on the start of <a>, the first event
    // there is.
    std::string input = "<?x?><a/>";
    xmlparser_data_t d = {};
    d.avail = static_cast<int>(input.size());
    d.cur = input.data();
    d.handler = refuseStart;
    EXPECT_EQ(xmlParse(&d), -1);
}

TEST(XmlParse, FileInput) {
    struct FileCase {
        const char* content;
        int availExtra;  // avail beyond the real size: a file that shrank
        int result;
        const char* events;
    };
    const FileCase cases[] = {
        {"<a b=\"1\">x</a>", 0, 0, "S:a|A:b=1|D|T:x|E:a"},
        {"<a/>", 100, 0, "S:a|E:a"},
        {"<a>", 100, -1, "S:a"},
    };
    for (const FileCase& c : cases) {
        // tmpfile opens for both writing and reading, and the file disappears when it is closed.
        FILE* f = tmpfile();
        ASSERT_NE(f, nullptr);
        fputs(c.content, f);
        // Needed between writing and reading on one stream; it also puts the position back to the
        // first byte.
        rewind(f);
        std::string events;
        xmlparser_data_t d = {};
        // "<a/>" with 100 extra claims 104 bytes where 4 exist. The end of the file then has to
        // count as the end of the input: fine after a closed root, -1 after a bare "<a>".
        d.avail = static_cast<int>(strlen(c.content)) + c.availExtra;
        d.file = f;
        d.handler = recordEvent;
        d.user = &events;
        EXPECT_EQ(xmlParse(&d), c.result) << c.content;
        EXPECT_EQ(events, c.events) << c.content;
        fclose(f);
    }
}

TEST(XmlParse, LongInputDoesNotNestCalls) {
    // A million sibling elements: the parse is a loop, not a call chain.
    std::string input = "<r>";
    // Four bytes each, so with the root tags the input is 4,000,007 bytes, which still fits the
    // int in avail.
    for (int i = 0; i < 1000000; ++i) input += "<c/>";
    input += "</r>";
    xmlparser_data_t d = {};
    d.avail = static_cast<int>(input.size());
    d.cur = input.data();
    d.handler = [](xmlparser_data_t*, xmlparser_event_t) { return 0; };
    EXPECT_EQ(xmlParse(&d), 0);
}

}  // namespace
