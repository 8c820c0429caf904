// The COM pointer: one reference per holder, released once by each.

#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/com/Unknown.h"

namespace {

// An object that counts its references and never ends itself, so the test can read the count.
class Counted final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    ULONG references = 1;
};

TEST(ComPtr, HoldsOneReferencePerHolderAndReleasesEachOnce) {
    Counted object;
    {
        auto held = com::Ptr<Counted>::Adopt(&object);
        EXPECT_EQ(object.references, 1u);
        EXPECT_EQ(held.Get(), &object);
        {
            const com::Ptr<Counted> copy = held;
            EXPECT_EQ(object.references, 2u);
            com::Ptr<Counted> assigned;
            assigned = copy;
            EXPECT_EQ(object.references, 3u);
            assigned = com::Ptr<Counted>();
            EXPECT_EQ(object.references, 2u);
        }
        EXPECT_EQ(object.references, 1u);
        com::Ptr<Counted> moved = std::move(held);
        EXPECT_FALSE(held);  // NOLINT(bugprone-use-after-move): a moved-from one is empty
        EXPECT_EQ(object.references, 1u);
        moved.Reset();
        EXPECT_EQ(object.references, 0u);
        EXPECT_FALSE(moved);
        moved.Reset();
        EXPECT_EQ(object.references, 0u);
    }
    EXPECT_EQ(object.references, 0u);
}

TEST(ComPtr, EmptyOnesCallNothing) {
    com::Ptr<Counted> none = com::Ptr<Counted>::Adopt(nullptr);
    EXPECT_FALSE(none);
    com::Ptr<Counted> copy = none;
    EXPECT_EQ(copy.Get(), nullptr);
}

}  // namespace
