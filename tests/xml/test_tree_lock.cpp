// Protected elements, the tree lock of a document and the document lock.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cerrno>
#include <thread>

#include "xml/xml.h"

namespace {

// Checks what may be removed from a tree and who may hold its locks. remove() answers with the
// element itself when it refuses and with null when the element has gone, so a pointer is not used
// again after a null answer. The tree lock is tried by two threads that each take it twice, and
// the document lock is probed from a second thread while a guard is alive and again after its
// scope ends.
TEST(ProtectedElement, StaysWithItsAncestorsWhileOthersGo) {
    Document doc(DOC_FILE, "cfg.xml");
    doc.m_root = new Element(&doc, "cfg");
    Element* unit = doc.m_root->addChild("unit_cfg");
    Element* chn = unit->addChild("chn_cfg");
    Element* key = chn->addChild("bac_desc", "text");
    Element* other = doc.m_root->addChild("unit_cfg");
    chn->protect();
    EXPECT_TRUE(chn->isProtected());
    EXPECT_TRUE(unit->isProtected()) << "an ancestor holds it";
    EXPECT_TRUE(doc.m_root->isProtected());
    EXPECT_FALSE(key->isProtected());
    EXPECT_EQ(chn->remove(), chn);
    EXPECT_EQ(unit->remove(), unit);
    EXPECT_EQ(doc.m_root->getChild("unit_cfg"), unit);
    EXPECT_EQ(key->remove(), nullptr) << "its children may go";
    EXPECT_EQ(chn->getChild("bac_desc"), nullptr);
    EXPECT_EQ(other->remove(), nullptr) << "an unprotected sibling goes";
    EXPECT_EQ(chn->setText("changed"), std::string("changed")) << "texts may still change";
}

TEST(TreeLock, OneHolderAtATimeAndItsHolderMayTakeItAgain) {
    Document doc(DOC_FILE, "cfg.xml");
    int inside = 0;
    bool overlapped = false;
    auto work = [&] {
        for (int n = 0; n < 1000; ++n) {
            DocTreeLock outer(&doc);
            DocTreeLock again(&doc);  // as save() does inside a holder's scope
            // inside and overlapped are plain variables, so the lock alone keeps the two threads
            // from racing on them.
            if (++inside != 1) overlapped = true;
            --inside;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // Read after both joins, when no thread can still write it.
    EXPECT_FALSE(overlapped);
    DocTreeLock none(nullptr);  // locks nothing
}

// Another thread finds the document lock taken for exactly the guard's scope.
TEST(DocumentLock, HeldForItsScope) {
    auto tryFromAnotherThread = [] {
        int rc = -1;
        // The probe needs its own thread, since a recursive mutex would let its holder in again.
        std::thread([&] {
            rc = pthread_mutex_trylock(&Document::mutex);
            // A successful probe gives the mutex back at once, so it leaves nothing locked for
            // later tests.
            if (rc == 0) pthread_mutex_unlock(&Document::mutex);
        }).join();
        return rc;
    };
    {
        DocumentLock lock;
        EXPECT_EQ(tryFromAnotherThread(), EBUSY);
    }
    EXPECT_EQ(tryFromAnotherThread(), 0);
}

}  // namespace
