/*
 * Checks SAFEARRAY creation, bounds, locking and copying, and VARIANT clear and copy. Arrays come
 * from SafeArrayCreate with zeroed data. AccessData and Lock keep a count that blocks destroy and
 * clear until it is released again. The checks cover size and dimension limits, copies that
 * require the same type and shape, and deep copies.
 */
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

#include "platform/com/Variant.h"

namespace {

// Width is the first dimension and height the second, both with a lower bound of 0.
SAFEARRAY* image(VARTYPE vt, ULONG width, ULONG height) {
    const SAFEARRAYBOUND bounds[] = {{width, 0}, {height, 0}};
    return SafeArrayCreate(vt, 2, bounds);
}

TEST(SafeArrayTest, TwoDimensionalImageHasTheGivenBoundsAndZeroedData) {
    SAFEARRAY* psa = image(VT_R4, 7, 3);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    // A lower bound of 0 and 7 elements give an upper bound of 6.
    EXPECT_EQ(upper, 6);
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &upper), S_OK);
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lower), S_OK);
    EXPECT_EQ(lower, 0);
    // The array has only two dimensions, so dimension 3 is out of range.
    EXPECT_EQ(SafeArrayGetUBound(psa, 3, &upper), DISP_E_BADINDEX);
    float* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, reinterpret_cast<void**>(&data)), S_OK);
    // 7 by 3 gives 21 floats, and all of them start at zero.
    for (int i = 0; i < 21; ++i) EXPECT_EQ(data[i], 0.0f);
    // AccessData holds a lock, so destroy is refused until the matching Unaccess.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // A second Unaccess has no lock left to release.
    EXPECT_EQ(SafeArrayUnaccessData(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArrayTest, RefusesUnsupportedTypesAndSizes) {
    // 2^31 by 2^31 is 2^62 elements, which creation must refuse and return null for.
    const SAFEARRAYBOUND huge[] = {{1u << 31, 0}, {1u << 31, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_R4, 2, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_BSTR, 2, huge), nullptr);
    // Zero dimensions and nine dimensions are both refused.
    EXPECT_EQ(SafeArrayCreate(VT_R4, 0, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_R4, 9, huge), nullptr);
}

// Copying data needs the same element type and the same bounds per dimension. A 2 by 4 destination
// has the same element count as 4 by 2 but is still refused.
TEST(SafeArrayTest, CopyDataNeedsTheSameTypeAndShape) {
    SAFEARRAY* source = image(VT_R4, 4, 2);
    static_cast<float*>(source->pvData)[7] = 2.5f;
    const struct {
        VARTYPE vt;
        ULONG width, height;
        HRESULT expected;
    } cases[] = {{VT_R4, 4, 2, S_OK},
                 {VT_R4, 2, 4, E_INVALIDARG},
                 {VT_R4, 4, 3, E_INVALIDARG},
                 {VT_I4, 4, 2, E_INVALIDARG},
                 {VT_UI1, 4, 2, E_INVALIDARG}};
    for (const auto& c : cases) {
        SAFEARRAY* destination = image(c.vt, c.width, c.height);
        EXPECT_EQ(SafeArrayCopyData(source, destination), c.expected) << c.width << "x" << c.height;
        const float expected = c.expected == S_OK ? 2.5f : 0.0f;
        // Index 7 exists only when the area exceeds 7. A failed copy must leave the destination
        // zeroed, so 0 is expected there.
        if (c.vt == VT_R4 && c.width * c.height > 7) {
            EXPECT_EQ(static_cast<float*>(destination->pvData)[7], expected);
        }
        SafeArrayDestroy(destination);
    }
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(source, &copy), S_OK);
    EXPECT_EQ(static_cast<float*>(copy->pvData)[7], 2.5f);
    // SafeArrayCopy allocates new data rather than sharing the source's.
    EXPECT_NE(copy->pvData, source->pvData);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(source);
}

TEST(VariantTest, ClearFreesWhatItOwnsAndCopyIsDeep) {
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_ARRAY | VT_UI1;
    const SAFEARRAYBOUND bound{16, 0};
    a.parray = SafeArrayCreate(VT_UI1, 1, &bound);
    VARIANT b;
    VariantInit(&b);
    b.vt = VT_BSTR;
    b.bstrVal = SysAllocString(u"old");
    // Copying into b replaces its BSTR with a deep copy of a's array, held in a new SAFEARRAY.
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(b.vt, VT_ARRAY | VT_UI1);
    EXPECT_NE(b.parray, a.parray);
    EXPECT_EQ(VariantClear(&a), S_OK);
    // Clearing frees the array and resets the type to VT_EMPTY.
    EXPECT_EQ(a.vt, VT_EMPTY);
    SafeArrayLock(b.parray);
    // A locked array makes clear fail with DISP_E_ARRAYISLOCKED; clear succeeds again once the
    // lock is released.
    EXPECT_EQ(VariantClear(&b), DISP_E_ARRAYISLOCKED);
    SafeArrayUnlock(b.parray);
    EXPECT_EQ(VariantClear(&b), S_OK);
}

}  // namespace
