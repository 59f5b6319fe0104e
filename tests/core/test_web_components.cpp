// The web components built from webc.xml.
#include "core/web_components.h"

#include <gtest/gtest.h>

namespace {

// The document is destroyed on return, so the tests read the components after their source is
// gone. A failed parse returns from this helper only.
void buildFrom(const std::string& text) {
    Document doc(DOC_FILE, "webc.xml");
    ASSERT_NE(doc.parseData(text.data(), static_cast<int>(text.size())), nullptr);
    buildWebComponents(&doc);
}

TEST(WebComponents, OnePerChildWhateverItsName) {
    buildFrom("<webc><c>1.5</c><x/><anything>-7</anything></webc>");
    ASSERT_EQ(client_webc_qty, 3);
    ASSERT_EQ(client_webc, webComponent.data());
    const float values[] = {1.5f, 0.0f, -7.0f};
    for (int i = 0; i < 3; ++i) {
        // Exact comparison works because 1.5, 0 and -7 have exact float forms; the child without
        // text gives 0.
        EXPECT_EQ(client_webc[i].value.load(), values[i]) << i;
        EXPECT_EQ(client_webc[i].output_cfg.load(), 0);
        EXPECT_EQ(client_webc[i].min_value.load(), 0.0f);
        EXPECT_EQ(client_webc[i].max_value.load(), 100.0f);
        EXPECT_EQ(client_webc[i].placed.load(), 0);
    }
}

TEST(WebComponents, AnEmptyRootGivesNone) {
    // Builds one component first, so the zero afterwards shows that a new build replaces the old
    // count.
    buildFrom("<webc><c>1</c></webc>");
    buildFrom("<webc/>");
    EXPECT_EQ(client_webc_qty, 0);
}

}  // namespace
