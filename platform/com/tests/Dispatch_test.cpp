/*
 * Tests the IDispatch side of Counter: name lookup, property put and get, methods with a retval,
 * by-reference outputs, argument coercion and the error code for each kind of bad call. The last
 * test checks that the virtual table places the interface's own methods after IDispatch.
 */
#include <gtest/gtest.h>

#include "helpers/TestObjects.h"
#include "testsupport/VtableSlot.h"

namespace {

// Each test gets a fresh Counter, released in the destructor, so totals never carry over between
// tests.
class DispatchTest : public ::testing::Test {
protected:
    ~DispatchTest() override { counter->Release(); }
    Counter* counter = new Counter;

    // The args vector is passed as given, so callers must list arguments last first, as IDispatch
    // expects. argError starts at 99 only so that it holds a known value.
    HRESULT invoke(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                   std::vector<DISPID> named = {}) {
        DISPPARAMS params{args.data(), named.data(), static_cast<UINT>(args.size()),
                          static_cast<UINT>(named.size())};
        UINT argError = 99;
        return counter->Invoke(id, IID_NULL, 0, flags, &params, result, nullptr, &argError);
    }
};

VARIANT longValue(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

TEST_F(DispatchTest, NamesGiveTheTableDispidsWithoutRegardToCase) {
    const struct {
        const char16_t* name;
        DISPID id;
    } cases[] = {{u"Add", 1}, {u"TOTAL", 2}, {u"describe", 6}, {u"Nothing", DISPID_UNKNOWN}};
    for (const auto& c : cases) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
        DISPID id = 0;
        EXPECT_EQ(counter->GetIDsOfNames(IID_NULL, names, 1, 0, &id),
                  c.id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK);
        EXPECT_EQ(id, c.id);
    }
}

TEST_F(DispatchTest, PropertyPutThenGetAndMethodWithRetval) {
    DISPID named = DISPID_PROPERTYPUT;
    // The total is set to 40, so Add(2) returns 42 as its retval.
    EXPECT_EQ(invoke(2, DISPATCH_PROPERTYPUT, {longValue(40)}, nullptr, {named}), S_OK);
    com::Variant result;
    EXPECT_EQ(invoke(1, DISPATCH_METHOD, {longValue(2)}, result.get()), S_OK);
    EXPECT_EQ(result->vt, VT_I4);
    EXPECT_EQ(result->lVal, 42);
    VARIANT asDouble;
    VariantInit(&asDouble);
    asDouble.vt = VT_R8;
    asDouble.dblVal = 2.5;  // coerced to 2, to even
    // Method and property-get flags together are accepted for a method. Adding the coerced 2 to 42
    // gives 44, which get Total then confirms.
    EXPECT_EQ(invoke(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {asDouble}, result.get()), S_OK);
    EXPECT_EQ(result->lVal, 44);
    EXPECT_EQ(invoke(2, DISPATCH_PROPERTYGET, {}, result.get()), S_OK);
    EXPECT_EQ(result->lVal, 44);
}

TEST_F(DispatchTest, ByReferenceOutputsAndStringArguments) {
    VARIANT args[3];  // last argument first: length, count, text
    float length = -1;
    VariantInit(&args[0]);
    // A by-reference float lets Describe write the length straight into the local variable.
    args[0].vt = VT_BYREF | VT_R4;
    args[0].pfltVal = &length;
    args[1] = longValue(2);
    com::Variant text;
    text->vt = VT_BSTR;
    text->bstrVal = SysAllocString(u"ab");
    args[2] = *text;
    com::Variant result;
    EXPECT_EQ(invoke(6, DISPATCH_METHOD, {args[0], args[1], args[2]}, result.get()), S_OK);
    EXPECT_EQ(length, 2.0f);
    ASSERT_EQ(result->vt, VT_BSTR);
    EXPECT_EQ(com::view(result->bstrVal), u"abab");
}

TEST_F(DispatchTest, RefusesWrongCallsWithTheirCodes) {
    com::Variant result;
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = nullptr;
    VARIANT huge;
    VariantInit(&huge);
    huge.vt = VT_R8;
    huge.dblVal = 1e12;
    const struct {
        DISPID id;
        WORD flags;
        std::vector<VARIANT> args;
        HRESULT expected;
    } cases[] = {{99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
                 {1, DISPATCH_METHOD, {}, DISP_E_BADPARAMCOUNT},
                 {1, DISPATCH_METHOD, {text}, DISP_E_TYPEMISMATCH},
                 {1, DISPATCH_METHOD, {huge}, DISP_E_OVERFLOW},
                 {1, DISPATCH_PROPERTYPUT, {longValue(1)}, DISP_E_MEMBERNOTFOUND},
                 {6, DISPATCH_METHOD, {longValue(1), longValue(1), text}, DISP_E_TYPEMISMATCH}};
    for (const auto& c : cases) EXPECT_EQ(invoke(c.id, c.flags, c.args, result.get()), c.expected) << c.id;
    // A riid other than IID_NULL is refused with DISP_E_UNKNOWNINTERFACE even with null
    // parameters.
    EXPECT_EQ(counter->Invoke(1, IID_ICounter, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
}

TEST(TableTest, VirtualTableFollowsTheTableOrderAfterIDispatch) {
    using testing_support::vtableSlot;
    EXPECT_EQ(vtableSlot(&ICounter::QueryInterface), 0);
    // IUnknown's three slots and IDispatch's four fill slots 0 to 6, so the first table method,
    // Add, lands at 7.
    EXPECT_EQ(vtableSlot(&ICounter::Invoke), 6);
    EXPECT_EQ(vtableSlot(&ICounter::Add), 7);
    EXPECT_EQ(vtableSlot(&ICounter::get_Total), 8);
    EXPECT_EQ(vtableSlot(&ICounter::put_Total), 9);
    EXPECT_EQ(vtableSlot(&ICounter::Describe), 13);
}

}  // namespace
