/*
 * Checks the wire encoding of VARIANTs and BSTRs. Writer appends values to a buffer and Reader
 * consumes them from a span, optionally taking arrays from an ArrayCache. Every carried type must
 * re-encode to identical bytes. Every truncated or lying message must fail before allocating, and
 * a cached array is reused only for the same type and bounds.
 */
#include "platform/com/Wire.h"

#include <gtest/gtest.h>

namespace {

// Encodes one VARIANT and fails the test if the writer refuses it.
com::Buffer encode(const VARIANT& v) {
    com::Writer w;
    EXPECT_TRUE(w.variant(v));
    return w.buffer();
}

TEST(WireTest, VariantsOfEveryCarriedTypeRoundTrip) {
    com::Variant array;
    array->vt = VT_ARRAY | VT_R4;
    // The second dimension has a lower bound of 5, checked after decoding to show lower bounds
    // travel too.
    const SAFEARRAYBOUND bounds[] = {{3, 0}, {2, 5}};
    array->parray = SafeArrayCreate(VT_R4, 2, bounds);
    // Index 5 is the last of the 3 by 2 elements.
    static_cast<float*>(array->parray->pvData)[5] = -1.5f;
    com::Variant text;
    text->vt = VT_BSTR;
    // The BSTR holds an embedded NUL, so it must be carried by its length, not ended at the NUL.
    const char16_t withNul[] = {u'x', 0, u'y'};
    text->bstrVal = SysAllocStringLen(withNul, 3);
    VARIANT scalars[5];
    for (auto& s : scalars) VariantInit(&s);
    scalars[0].vt = VT_I2, scalars[0].iVal = -7;
    scalars[1].vt = VT_I4, scalars[1].lVal = 123456789;
    scalars[2].vt = VT_R4, scalars[2].fltVal = 0.25f;
    scalars[3].vt = VT_R8, scalars[3].dblVal = 1e-300;
    scalars[4].vt = VT_UI1, scalars[4].bVal = 200;

    std::vector<VARIANT*> all = {array.get(), text.get()};
    for (auto& s : scalars) all.push_back(&s);
    for (VARIANT* v : all) {
        const auto bytes = encode(*v);
        com::Reader r(bytes);
        com::Variant back;
        ASSERT_TRUE(r.variant(*back)) << v->vt;
        // Nothing may be left unread, so the reader consumes exactly what the writer produced.
        EXPECT_EQ(r.left(), 0u);
        EXPECT_EQ(back->vt, v->vt);
        // Re-encoding the decoded value must give the same bytes, which compares values of every
        // type without field-by-field checks.
        EXPECT_EQ(encode(*back), bytes);  // same value, byte for byte
    }
    com::Variant back;
    const auto bytes = encode(*array);
    com::Reader r(bytes);
    ASSERT_TRUE(r.variant(*back));
    LONG lower = 0;
    SafeArrayGetLBound(back->parray, 2, &lower);
    EXPECT_EQ(lower, 5);
    EXPECT_EQ(static_cast<float*>(back->parray->pvData)[5], -1.5f);
}

TEST(WireTest, EveryTruncationOfAMessageFailsCleanly) {
    com::Variant array;
    array->vt = VT_ARRAY | VT_UI1;
    const SAFEARRAYBOUND bound{10, 0};
    array->parray = SafeArrayCreate(VT_UI1, 1, &bound);
    com::Writer w;
    w.bstr(nullptr);
    w.variant(*array);
    const auto& full = w.buffer();
    // Every prefix from 0 bytes up to one byte short of the full message must fail; the full
    // length itself is excluded.
    for (std::size_t length = 0; length < full.size(); ++length) {
        com::Reader r(std::span(full.data(), length));
        BSTR text = nullptr;
        com::Variant v;
        // The BSTR is read first; if it fails, the variant is not attempted, and any text already
        // read is freed either way.
        EXPECT_FALSE(r.bstr(text) && r.variant(*v)) << length;
        SysFreeString(text);
    }
}

// Each byte string claims a size, flag, element type, dimension count or variant type that the
// reader must refuse. The 2^31 by 2^31 array must be refused before any allocation is attempted.
TEST(WireTest, RefusesLyingSizesAndTypesBeforeAllocating) {
    const struct {
        const char* what;
        bool bstr;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"bstr longer than the message", true, {1, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
        {"bad present flag", true, {2}},
        {"array of 2^31 x 2^31", false, {0x04, 0x20, 1, 0x04, 0, 2, 0,    0, 0, 0, 0x80, 0,
                                         0,    0,    0, 0,    0, 0, 0x80, 0, 0, 0, 0}},
        {"array type disagreeing", false, {0x04, 0x20, 1, 0x11, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"nine dimensions", false, {0x04, 0x20, 1, 0x04, 0, 9, 0}},
        {"byref", false, {0x03, 0x40, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"unknown type", false, {0x09, 0x00}},
    };
    for (const auto& c : cases) {
        com::Reader r(c.bytes);
        if (c.bstr) {
            BSTR text = nullptr;
            EXPECT_FALSE(r.bstr(text)) << c.what;
            SysFreeString(text);
            continue;
        }
        com::Variant v;
        EXPECT_FALSE(r.variant(*v)) << c.what;
    }
}

// An array read with a cache is the one the cache kept when type and bounds match, else a new one.
TEST(WireTest, ArraysReadWithACacheReuseTheKeptArrayOfTheSameShape) {
    com::Variant sent;
    sent->vt = VT_ARRAY | VT_R4;
    const SAFEARRAYBOUND bounds[] = {{4, 0}, {3, 0}};
    sent->parray = SafeArrayCreate(VT_R4, 2, bounds);
    static_cast<float*>(sent->parray->pvData)[11] = 7.5f;
    const com::Buffer message = encode(*sent);

    com::ArrayCache arrays;
    VARIANT first;
    // The first read with an empty cache makes a new array.
    ASSERT_TRUE(com::Reader(message, &arrays).variant(first));
    SAFEARRAY* const kept = first.parray;
    // keep takes the array from the variant into the cache and leaves the variant VT_EMPTY.
    arrays.keep(first);
    EXPECT_EQ(first.vt, VT_EMPTY);
    VARIANT second;
    ASSERT_TRUE(com::Reader(message, &arrays).variant(second));
    // The second read of the same message finds the kept array with matching type and bounds and
    // fills it again.
    EXPECT_EQ(second.parray, kept) << "the same shape takes the kept array";
    EXPECT_EQ(static_cast<float*>(second.parray->pvData)[11], 7.5f);
    SafeArrayLock(second.parray);
    // keep leaves a locked array in the variant, so second.parray is unchanged.
    arrays.keep(second);  // a locked array is not the cache's to keep
    EXPECT_EQ(second.parray, kept);
    SafeArrayUnlock(second.parray);
    // Now unlocked, the array goes back into the cache.
    arrays.keep(second);

    com::Variant other;
    other->vt = VT_ARRAY | VT_R4;
    // Swapped bounds give the same 12 elements in a different shape, so the kept array does not
    // match.
    const SAFEARRAYBOUND otherBounds[] = {{3, 0}, {4, 0}};
    other->parray = SafeArrayCreate(VT_R4, 2, otherBounds);
    VARIANT third;
    ASSERT_TRUE(com::Reader(encode(*other), &arrays).variant(third));
    EXPECT_NE(third.parray, kept) << "another shape takes a new array";
    // rgsabound stores the bounds in reverse order of those passed to SafeArrayCreate, so 3 by 4
    // reads as 4, then 3.
    EXPECT_EQ(third.parray->rgsabound[0].cElements, 4u);
    EXPECT_EQ(third.parray->rgsabound[1].cElements, 3u);
    VariantClear(&third);
}

}  // namespace
