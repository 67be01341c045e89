/*
** Tests of enumeration: collections built on the layer's dispatch helper
** whose DISPID_NEWENUM member answers in each of the ways the library meets.
*/
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "autocall/autocall.h"
#include "platform/dispatch.h"
#include "platform/testing/variants.h"
#include "autocall/testing/records.h"

using actest::Record;

namespace {

/* What a collection's DISPID_NEWENUM member gives back. */
enum class NewEnum { kUnknown, kDispatch, kEmpty, kText, kNullUnknown, kRaise };

/* An IDispatch that also hands out an enumerator through QueryInterface. */
class EnumHolder : public plat::DispatchObject {
 public:
  // Takes over the caller's reference on inner: there is no AddRef here, and the destructor does
  // the one Release. The empty member table means the object offers nothing but the interface in
  // QueryExtra.
  explicit EnumHolder(IEnumVARIANT* inner) : DispatchObject(nullptr, 0), inner_(inner) {}

 protected:
  ~EnumHolder() override { inner_->Release(); }
  // Makes the kDispatch mode work: the result is a VT_DISPATCH whose enumerator is reached only by
  // asking for IID_IEnumVARIANT. The AddRef gives the asker a reference of its own, so the
  // enumerator survives the release of this holder.
  HRESULT QueryExtra(REFIID riid, void** ppv) override {
    if (riid != IID_IEnumVARIANT) return DispatchObject::QueryExtra(riid, ppv);
    inner_->AddRef();
    *ppv = inner_;
    return S_OK;
  }

 private:
  IEnumVARIANT* inner_;
};

/*
** A collection over items, answering DISPID_NEWENUM as mode says. Without
** enumerable set it has no DISPID_NEWENUM member at all.
*/
class Collection : public plat::DispatchObject {
 public:
  // Owns what the items hold from here on. The VARIANTs arrive as plain bytes with no reference
  // added or string copied, and the destructor clears them, so the creator must not clear them as
  // well.
  Collection(std::vector<VARIANT> items, NewEnum mode, bool enumerable = true);
  std::vector<VARIANT> items;
  NewEnum mode;
  int newEnumCalls = 0;

 protected:
  ~Collection() override {
    for (VARIANT& v : items) VariantClear(&v);
  }
};

// Counts the call first, so that a raised exception counts too; NullArguments relies on the
// counter staying 0 when the member is never reached. The cast holds because this function stands
// only in the member table of Collection.
HRESULT NewEnumMember(plat::DispatchObject* self, plat::DispCall& call) {
  Collection* c = static_cast<Collection*>(self);
  c->newEnumCalls++;
  if (c->mode == NewEnum::kRaise) return call.Raise(u"Shelf", u"The shelf is locked.");
  VARIANT result;
  // The kEmpty mode matches none of the branches below and returns this VT_EMPTY as it is, a
  // successful call without a value.
  VariantInit(&result);
  if (c->mode == NewEnum::kText) {
    result.vt = VT_BSTR;
    result.bstrVal = SysAllocString(u"not an enumerator");
  } else if (c->mode == NewEnum::kNullUnknown) {
    result.vt = VT_UNKNOWN;
    result.punkVal = nullptr;
  } else if (c->mode != NewEnum::kEmpty) {
    IEnumVARIANT* e = nullptr;
    // The enumerator works on its own copies of the items, which is why ThreeObjectsThenEnd counts
    // one more reference on each element while it lives.
    HRESULT hr = plat::CreateEnumVariant(c->items.data(), (ULONG)c->items.size(), &e);
    if (FAILED(hr)) return hr;
    if (c->mode == NewEnum::kUnknown) {
      result.vt = VT_UNKNOWN;
      result.punkVal = e;
    } else {
      result.vt = VT_DISPATCH;
      // The reference on e moves into the holder, and the holder's first reference moves into
      // result, so clearing result below is enough to let go of both.
      result.pdispVal = new EnumHolder(e);
    }
  }
  HRESULT hr = call.ReturnVariant(&result);
  // Runs whether or not ReturnVariant succeeded, otherwise a failed return would leak the
  // enumerator, holder or string made above.
  VariantClear(&result);
  return hr;
}

const plat::DispMember kCollectionMembers[] = {
    {u"_NewEnum", DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, NewEnumMember},
};

// A count of 0 hides the single table entry, so that asking for DISPID_NEWENUM fails in the
// dispatch layer with DISP_E_MEMBERNOTFOUND and NewEnumMember never runs.
Collection::Collection(std::vector<VARIANT> list, NewEnum m, bool enumerable)
    : DispatchObject(kCollectionMembers, enumerable ? 1 : 0), items(std::move(list)), mode(m) {}

/* Shelf(%d) returns the collection, Nothing an empty object. */
class Library : public plat::DispatchObject {
 public:
  // Takes over the creator's reference on the shelf. A test that hands its collection to a library
  // releases the library alone.
  explicit Library(Collection* shelf);
  Collection* shelf;
  LONG lastIndex = -1;

 protected:
  ~Library() override { shelf->Release(); }
};

// The index selects nothing: the same shelf comes back for every number. It is kept in lastIndex
// so a test can see that the argument of the call string arrived.
HRESULT ShelfMember(plat::DispatchObject* self, plat::DispCall& call) {
  Library* lib = static_cast<Library*>(self);
  HRESULT hr = call.ArgLong(0, &lib->lastIndex);
  return FAILED(hr) ? hr : call.ReturnDispatch(lib->shelf);
}

// Succeeds with a null object, so the failure a test then sees comes from the library's own check
// of the result and not from the server.
HRESULT NothingMember(plat::DispatchObject*, plat::DispCall& call) {
  return call.ReturnDispatch(nullptr);
}

const plat::DispMember kLibraryMembers[] = {
    {u"Shelf", 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, ShelfMember},
    {u"Nothing", 2, DISPATCH_PROPERTYGET, NothingMember},
};

Library::Library(Collection* s) : DispatchObject(kLibraryMembers, 2), shelf(s) {}

/* A plain element object. */
class Element : public plat::DispatchObject {
 public:
  Element() : DispatchObject(nullptr, 0) {}
};

// A null field becomes visible text, since building a std::u16string from a null pointer is
// undefined. The comparison then fails with a readable message instead of crashing the test.
std::u16string Str(LPCWSTR text) { return text != nullptr ? std::u16string(text) : u"(null)"; }

// Clears the record on both sides of a test: several tests expect Record() to be null after a
// success, which a failure left over from an earlier test would spoil.
class EnumTest : public ::testing::Test {
 protected:
  void SetUp() override { dhClearErrorRecord(); }
  void TearDown() override { dhClearErrorRecord(); }
};

/* Both result types of DISPID_NEWENUM: three objects, each with one reference for the caller. */
TEST_F(EnumTest, ThreeObjectsThenEnd) {
  const NewEnum modes[] = {NewEnum::kUnknown, NewEnum::kDispatch};
  for (NewEnum mode : modes) {
    Element* elements[3] = {new Element, new Element, new Element};
    std::vector<VARIANT> items;
    for (Element* e : elements) items.push_back(vtest::Object(e)); /* the test's and the item's */
    // The vector is copied without adding references, and the local one goes out of scope without
    // VariantClear, so each item reference is released once, by the collection.
    Collection* shelf = new Collection(items, mode);
    IEnumVARIANT* enumerator = nullptr;
    ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, shelf, nullptr));
    ASSERT_NE(nullptr, enumerator);
    EXPECT_EQ(1u, shelf->RefCount()) << "no reference taken on the collection itself";
    for (Element* expected : elements) {
      IDispatch* got = nullptr;
      ASSERT_EQ(S_OK, dhEnumNextObject(enumerator, &got));
      EXPECT_EQ(static_cast<IDispatch*>(expected), got);
      EXPECT_EQ(4u, expected->RefCount()); /* test, item, enumerator's copy, caller */
      got->Release();
    }
    // The variable's own address serves as a marker: it is not null and no call would store it, so
    // writing either null or an object at the end of the collection would show.
    IDispatch* untouched = reinterpret_cast<IDispatch*>(&untouched);
    EXPECT_EQ(S_FALSE, dhEnumNextObject(enumerator, &untouched));
    EXPECT_EQ(reinterpret_cast<IDispatch*>(&untouched), untouched);
    enumerator->Release();
    shelf->Release();
    for (Element* e : elements) {
      // Of the four references counted above, the caller's went in the loop, the enumerator's and
      // the item's with the two releases, which leaves the test's own.
      EXPECT_EQ(1u, e->RefCount());
      e->Release();
    }
  }
  EXPECT_EQ(nullptr, Record()) << "the end of a collection is never recorded";
}

TEST_F(EnumTest, EmptyCollectionEndsAtOnce) {
  Collection* shelf = new Collection({}, NewEnum::kUnknown);
  IEnumVARIANT* enumerator = nullptr; /* arguments without a call string are ignored */
  ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, shelf, nullptr, 42, "ignored"));
  IDispatch* untouched = reinterpret_cast<IDispatch*>(&untouched);
  EXPECT_EQ(S_FALSE, dhEnumNextObject(enumerator, &untouched));
  EXPECT_EQ(reinterpret_cast<IDispatch*>(&untouched), untouched);
  VARIANT v;
  VariantInit(&v);
  // Asking again after the end, this time for a VARIANT, gives S_FALSE once more and still records
  // nothing.
  EXPECT_EQ(S_FALSE, dhEnumNextVariant(enumerator, &v));
  EXPECT_EQ(nullptr, Record());
  enumerator->Release();
  shelf->Release();
}

TEST_F(EnumTest, ThroughACallStringTheCollectionIsReleased) {
  Collection* shelf = new Collection({vtest::Bstr(u"a")}, NewEnum::kUnknown);
  Library* library = new Library(shelf);
  IEnumVARIANT* enumerator = nullptr;
  ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, library, u".Shelf(%d)", 7));
  EXPECT_EQ(7, library->lastIndex);
  // The object that .Shelf(%d) returned was only needed to fetch the enumerator. Its reference is
  // gone already, leaving the library's, while the enumerator is still alive.
  EXPECT_EQ(1u, shelf->RefCount());
  EXPECT_EQ(1u, library->RefCount());
  enumerator->Release();

  shelf->mode = NewEnum::kText; /* failure: still released */
  enumerator = nullptr;
  EXPECT_EQ(E_NOINTERFACE, dhEnumBegin(&enumerator, library, u".Shelf(%d)", 8));
  EXPECT_EQ(nullptr, enumerator);
  EXPECT_EQ(1u, shelf->RefCount());
  library->Release();
}

TEST_F(EnumTest, StringsAsObjectsAndAsVariants) {
  Collection* shelf = new Collection({vtest::Bstr(u"one"), vtest::Bstr(u"two")}, NewEnum::kUnknown);
  IEnumVARIANT* enumerator = nullptr;
  ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, shelf, nullptr));
  IDispatch* got = reinterpret_cast<IDispatch*>(&got);
  HRESULT hr = dhEnumNextObject(enumerator, &got);
  // The exact code is left open; what counts is that the failure returned is the one recorded and
  // that got keeps its marker.
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(reinterpret_cast<IDispatch*>(&got), got);
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(hr, record->hresult);
  EXPECT_EQ(u"EnumNextObject", Str(record->failingFunction));
  EXPECT_EQ(u"Enumerator", Str(record->callText));

  VARIANT v; /* the enumerator moved past the first element */
  VariantInit(&v);
  ASSERT_EQ(S_OK, dhEnumNextVariant(enumerator, &v));
  ASSERT_EQ(VT_BSTR, v.vt);
  EXPECT_EQ(u"two", Str(v.bstrVal));
  VariantClear(&v);
  EXPECT_EQ(S_FALSE, dhEnumNextVariant(enumerator, &v));
  enumerator->Release();

  // A second dhEnumBegin on the same collection starts again at "one", independent of how far the
  // first enumerator had moved.
  ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, shelf, nullptr));
  ASSERT_EQ(S_OK, dhEnumNextVariant(enumerator, &v));
  EXPECT_EQ(u"one", Str(v.bstrVal));
  VariantClear(&v);
  enumerator->Release();
  shelf->Release();
}

TEST_F(EnumTest, EmptyObjectElementIsNullWithSuccess) {
  Collection* shelf = new Collection({vtest::ObjectTaken(nullptr)}, NewEnum::kUnknown);
  IEnumVARIANT* enumerator = nullptr;
  ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, shelf, nullptr));
  IDispatch* got = reinterpret_cast<IDispatch*>(&got);
  // A null object is an element like any other, so a loop has to stop on S_FALSE and not on a null
  // pointer. The result letter %o differs: there a null object is E_NOINTERFACE.
  EXPECT_EQ(S_OK, dhEnumNextObject(enumerator, &got));
  EXPECT_EQ(nullptr, got);
  enumerator->Release();
  shelf->Release();
}

TEST_F(EnumTest, NewEnumResultsThatAreNoEnumerator) {
  const NewEnum modes[] = {NewEnum::kEmpty, NewEnum::kText, NewEnum::kNullUnknown};
  for (NewEnum mode : modes) {
    // Without this, the record of the previous mode could satisfy the checks of the next one.
    dhClearErrorRecord();
    Collection* shelf = new Collection({}, mode);
    IEnumVARIANT* enumerator = nullptr;
    EXPECT_EQ(E_NOINTERFACE, dhEnumBegin(&enumerator, shelf, nullptr));
    EXPECT_EQ(nullptr, enumerator);
    ErrorRecord* record = Record();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(u"EnumBeginV", Str(record->failingFunction));
    EXPECT_EQ(u"EnumBegin", Str(record->outerFunction));
    // The member call itself succeeded; it was the library that turned its result down, so the
    // record must not blame the dispatch call.
    EXPECT_FALSE(record->fromDispatch);
    EXPECT_EQ(1u, shelf->RefCount());
    shelf->Release();
  }
}

TEST_F(EnumTest, NoNewEnumMemberIsADispatchError) {
  Collection* plain = new Collection({}, NewEnum::kUnknown, false);
  IEnumVARIANT* enumerator = nullptr;
  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dhEnumBegin(&enumerator, plain, nullptr));
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_TRUE(record->fromDispatch);
  EXPECT_EQ(u"_NewEnum", Str(record->memberName));
  EXPECT_EQ(u"EnumBeginV", Str(record->failingFunction));
  char text[1024];
  ASSERT_EQ(S_OK, dhFormatErrorA(nullptr, text, sizeof text, TRUE));
  EXPECT_NE(nullptr, strstr(text, "Object doesn't support this property or method: '_NewEnum'"))
      << text;
  EXPECT_NE(nullptr, strstr(text, "Source:   IDispatch Interface")) << text;
  plain->Release();

  Collection* locked = new Collection({}, NewEnum::kRaise);
  EXPECT_EQ(DISP_E_EXCEPTION, dhEnumBegin(&enumerator, locked, nullptr));
  // Fetched again because the second failing call has its own record, now filled from the strings
  // the server raised.
  record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(u"The shelf is locked.", Str(record->description));
  EXPECT_EQ(u"Shelf", Str(record->source));
  locked->Release();
}

TEST_F(EnumTest, CallStringFailures) {
  Library* library = new Library(new Collection({}, NewEnum::kUnknown));
  IEnumVARIANT* enumerator = nullptr;
  // The call string succeeds with a null object, which the typed read turns into E_NOINTERFACE.
  // That is why the failing step is GetValueV, before any enumerator is asked for.
  EXPECT_EQ(E_NOINTERFACE, dhEnumBegin(&enumerator, library, u".Nothing"));
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(u"GetValueV", Str(record->failingFunction));
  EXPECT_EQ(u"EnumBegin", Str(record->outerFunction));
  EXPECT_EQ(u".Nothing", Str(record->callText));

  EXPECT_EQ(DISP_E_UNKNOWNNAME, dhEnumBegin(&enumerator, library, u".Missing"));
  record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(u"InvokeArray", Str(record->failingFunction));
  EXPECT_EQ(1u, library->RefCount());
  library->Release();
}

TEST_F(EnumTest, NullArguments) {
  Collection* shelf = new Collection({}, NewEnum::kUnknown);
  IEnumVARIANT* enumerator = nullptr;
  EXPECT_EQ(E_INVALIDARG, dhEnumBegin(nullptr, shelf, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhEnumBegin(&enumerator, nullptr, nullptr));
  // The null output pointer was rejected before the collection was asked for an enumerator.
  EXPECT_EQ(0, shelf->newEnumCalls);
  IDispatch* object = nullptr;
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(E_INVALIDARG, dhEnumNextObject(nullptr, &object));
  ErrorRecord* record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(u"EnumNextObject", Str(record->failingFunction));
  EXPECT_EQ(u"Enumerator", Str(record->callText));
  EXPECT_EQ(E_INVALIDARG, dhEnumNextVariant(nullptr, &v));
  record = Record();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(u"EnumNextVariant", Str(record->failingFunction));

  // A valid enumerator is needed here so that the null output pointer is the only thing left to
  // reject.
  ASSERT_EQ(S_OK, dhEnumBegin(&enumerator, shelf, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhEnumNextObject(enumerator, nullptr));
  EXPECT_EQ(E_INVALIDARG, dhEnumNextVariant(enumerator, nullptr));
  enumerator->Release();
  shelf->Release();
}

}  // namespace
