/*
** The layer's own Scripting.Dictionary, created as a program creates it (by
** ProgID through CoCreateInstance) and driven through IDispatch: the
** members, the key rules, the runtime errors, and a program's own class
** registered under the same name winning over it.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/ole.h"
#include "platform/registry.h"
#include "platform/sysclasses.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"

namespace {

// Gives each test an empty dictionary of its own and drives it purely by late binding. Call turns
// a member name into a DISPID, lays out the arguments as IDispatch wants them, invokes, and then
// clears them; Count, Exists and ErrorOf all go through it. Arguments are therefore handed over: a
// VARIANT passed to an invoked member must not be used or cleared again by the test. The object in
// dict_ lives from SetUp to TearDown, inside the CoInitialize and CoUninitialize pair.
class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    CLSID clsid;
    // The lower-case spelling also checks that ProgIDs are matched without regard to case.
    ASSERT_EQ(CLSIDFromProgID(u"scripting.dictionary", &clsid), S_OK);
    ASSERT_TRUE(clsid == plat::CLSID_Dictionary);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, (void**)&dict_),
              S_OK);
  }
  void TearDown() override {
    // Released before CoUninitialize, while COM is still up; the pointer is null when SetUp
    // stopped before creating the object.
    if (dict_ != nullptr) dict_->Release();
    CoUninitialize();
  }

  /* Invokes member with args (in call order; a put's value last) and
     returns the HRESULT; the result goes to *result when given. */
  HRESULT Call(const char16_t* member, WORD flags, std::initializer_list<VARIANT> args,
               VARIANT* result = nullptr, EXCEPINFO* excep = nullptr) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    HRESULT hr = dict_->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.begin(), args.end());
    // IDispatch takes arguments last first: Add("pear", 95) is passed as rgvarg[0] = 95 and
    // rgvarg[1] = "pear".
    std::reverse(reversed.begin(), reversed.end());
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed.data(), nullptr, (UINT)reversed.size(), 0};
    // A property put must name its value DISPID_PROPERTYPUT, and named arguments come first in
    // rgvarg. The value is last in call order, so the reversal has already put it at index 0:
    // Item("pear") = 80 becomes {80, "pear"} with one named argument.
    if (flags & DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    EXCEPINFO local = {};
    hr = dict_->Invoke(id, IID_NULL, 0, flags, &params, result, excep ? excep : &local, nullptr);
    // The exception strings belong to whoever supplied the record, so only the local one is freed
    // here.
    if (excep == nullptr) {
      SysFreeString(local.bstrSource);
      SysFreeString(local.bstrDescription);
      SysFreeString(local.bstrHelpFile);
    }
    // The vector holds bitwise copies of the caller's VARIANTs, so clearing them frees the very
    // strings and object references the caller passed in.
    for (VARIANT& v : reversed) VariantClear(&v);
    return hr;
  }
  LONG Count() {
    VARIANT n;
    VariantInit(&n);
    EXPECT_EQ(Call(u"Count", DISPATCH_PROPERTYGET, {}, &n), S_OK);
    return n.lVal;
  }
  bool Exists(VARIANT key) {
    VARIANT b;
    VariantInit(&b);
    EXPECT_EQ(Call(u"Exists", DISPATCH_METHOD, {key}, &b), S_OK);
    // VARIANT_TRUE is -1, not 1, hence the comparison with the constant.
    return b.boolVal == VARIANT_TRUE;
  }
  /* The wCode of a failed call's exception (0 when it did not raise). */
  WORD ErrorOf(const char16_t* member, WORD flags, std::initializer_list<VARIANT> args) {
    // Zeroed so that the strings are null, which SysFreeString accepts, when the call fails
    // without raising or succeeds.
    EXCEPINFO excep = {};
    HRESULT hr = Call(member, flags, args, nullptr, &excep);
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return hr == DISP_E_EXCEPTION ? excep.wCode : 0;
  }

  IDispatch* dict_ = nullptr;
};

TEST_F(DictionaryTest, AddItemExistsRemove) {
  ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {vtest::Bstr(u"pear"), vtest::I4(95)}), S_OK);
  ASSERT_EQ(Call(u"add", DISPATCH_METHOD, {vtest::Bstr(u"plum"), vtest::Bstr(u"ripe")}), S_OK);
  EXPECT_EQ(Count(), 2);
  VARIANT item;
  VariantInit(&item);
  ASSERT_EQ(Call(u"Item", DISPATCH_PROPERTYGET, {vtest::Bstr(u"pear")}, &item), S_OK);
  EXPECT_EQ(item.vt, VT_I4);
  EXPECT_EQ(item.lVal, 95);
  /* the put replaces, the default member reads */
  ASSERT_EQ(Call(u"Item", DISPATCH_PROPERTYPUT, {vtest::Bstr(u"pear"), vtest::I4(80)}), S_OK);
  // Calls Invoke directly to reach DISPID_VALUE without a name lookup. Nothing clears the key on
  // this path, so the test does it afterwards.
  DISPPARAMS one = {nullptr, nullptr, 0, 0};
  VARIANT key = vtest::Bstr(u"pear");
  one.rgvarg = &key;
  one.cArgs = 1;
  ASSERT_EQ(
      dict_->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &one, &item, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(item.lVal, 80);
  VariantClear(&key);
  EXPECT_TRUE(Exists(vtest::Bstr(u"plum")));
  ASSERT_EQ(Call(u"Remove", DISPATCH_METHOD, {vtest::Bstr(u"plum")}), S_OK);
  EXPECT_FALSE(Exists(vtest::Bstr(u"plum")));
  ASSERT_EQ(Call(u"RemoveAll", DISPATCH_METHOD, {}), S_OK);
  EXPECT_EQ(Count(), 0);
}

TEST_F(DictionaryTest, KeysCompareAsInBinaryMode) {
  ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {vtest::I4(1), vtest::I4(0)}), S_OK);
  ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {vtest::Bstr(u"a"), vtest::I4(0)}), S_OK);
  // KeyOf converts the stored I4 and both the R8 and the I2 looked up here to the double 1.0, so
  // they match. The text "1" stays a text, and keys of different kinds are never equal.
  EXPECT_TRUE(Exists(vtest::R8(1.0))) << "numbers compare by value, whatever their type";
  EXPECT_TRUE(Exists(vtest::I2(1)));
  EXPECT_FALSE(Exists(vtest::Bstr(u"1"))) << "a text is not a number";
  EXPECT_FALSE(Exists(vtest::Bstr(u"A"))) << "texts compare by their characters";
  /* objects by identity (another dictionary: one holding itself would
     never be freed) */
  IDispatch* other = nullptr;
  ASSERT_EQ(CoCreateInstance(plat::CLSID_Dictionary, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             (void**)&other),
            S_OK);
  ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {vtest::Object(other), vtest::I4(0)}), S_OK);
  EXPECT_TRUE(Exists(vtest::Object(other)));
  EXPECT_FALSE(Exists(vtest::Object(dict_)));
  // Still the three keys added: unlike reading Item, the failed Exists lookups leave nothing
  // behind.
  EXPECT_EQ(Count(), 3);
  // Gives up only the test's own reference; the dictionary keeps a copy of the key, with its
  // reference, until it is released itself.
  other->Release();
}

TEST_F(DictionaryTest, RuntimeErrorsAsWindowsRaisesThem) {
  ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {vtest::Bstr(u"k"), vtest::I4(1)}), S_OK);
  EXPECT_EQ(ErrorOf(u"Add", DISPATCH_METHOD, {vtest::Bstr(u"k"), vtest::I4(2)}), 457);
  EXPECT_EQ(ErrorOf(u"Remove", DISPATCH_METHOD, {vtest::Bstr(u"none")}), 32811);
  // A wrong argument count comes back as a plain HRESULT rather than a raised exception, so
  // ErrorOf would report it as 0.
  EXPECT_EQ(Call(u"Add", DISPATCH_METHOD, {vtest::Bstr(u"only")}), DISP_E_BADPARAMCOUNT);
  // Fails in the name lookup, so Invoke is not reached.
  EXPECT_EQ(Call(u"Keys", DISPATCH_METHOD, {}), DISP_E_UNKNOWNNAME);
  /* reading a missing key adds it with an empty item */
  VARIANT item;
  VariantInit(&item);
  ASSERT_EQ(Call(u"Item", DISPATCH_PROPERTYGET, {vtest::Bstr(u"new")}, &item), S_OK);
  EXPECT_EQ(item.vt, VT_EMPTY);
  EXPECT_TRUE(Exists(vtest::Bstr(u"new")));
}

TEST_F(DictionaryTest, EnumeratesKeysInInsertionOrder) {
  // This order tells insertion order from sorting, which would give "abc", and from reversal,
  // which would give "bac".
  for (const char16_t* k : {u"c", u"a", u"b"}) {
    ASSERT_EQ(Call(u"Add", DISPATCH_METHOD, {vtest::Bstr(k), vtest::I4(0)}), S_OK);
  }
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(u"_NewEnum", DISPATCH_PROPERTYGET, {}, &result), S_OK);
  ASSERT_EQ(result.vt, VT_UNKNOWN);
  IEnumVARIANT* keys = nullptr;
  ASSERT_EQ(result.punkVal->QueryInterface(IID_IEnumVARIANT, (void**)&keys), S_OK);
  // The QueryInterface above took a reference of its own, so the enumerator outlives the result
  // cleared here.
  VariantClear(&result);
  std::u16string order;
  VARIANT key;
  VariantInit(&key);
  // Next returns something other than S_OK once the keys run out, which ends the loop. Each key
  // fetched is the caller's to clear.
  while (keys->Next(1, &key, nullptr) == S_OK) {
    order += key.bstrVal;
    VariantClear(&key);
  }
  keys->Release();
  EXPECT_EQ(order, u"cab");
}

/* A class the program registers under the same ProgID wins; once it is
   unregistered, the layer's own class answers again. */
HRESULT CreateNothing(REFIID, void** ppv) {
  *ppv = nullptr;
  // The test below only resolves identifiers for this class and creates no instance, so a creator
  // that refuses is enough.
  return E_NOINTERFACE;
}

TEST(SystemClassesTest, ProgramsOwnRegistrationWins) {
  const CLSID mine = {0x12345678, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(PlatRegisterClass(mine, u"Scripting.Dictionary", CLSCTX_INPROC_SERVER, CreateNothing),
            S_OK);
  CLSID found;
  EXPECT_EQ(CLSIDFromProgID(u"Scripting.Dictionary", &found), S_OK);
  EXPECT_TRUE(found == mine);
  // Registrations outlast a single test, and the DictionaryTest fixture expects this ProgID to
  // resolve to the built-in class, so the entry has to be taken out again.
  ASSERT_EQ(PlatUnregisterClass(mine), S_OK);
  EXPECT_EQ(CLSIDFromProgID(u"Scripting.Dictionary", &found), S_OK);
  EXPECT_TRUE(found == plat::CLSID_Dictionary);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(plat::CLSID_Dictionary, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Scripting.Dictionary");
  // The string was allocated for the caller by ProgIDFromCLSID and goes back through the COM task
  // allocator.
  CoTaskMemFree(progId);
  /* served in process only */
  CoInitialize(nullptr);
  IClassFactory* factory = nullptr;
  // The class is known, but asking for a local server alone rules out the in-process one, so the
  // answer is the same as for an unregistered class.
  EXPECT_EQ(CoGetClassObject(plat::CLSID_Dictionary, CLSCTX_LOCAL_SERVER, nullptr,
                             IID_IClassFactory, (void**)&factory),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
}

}  // namespace
