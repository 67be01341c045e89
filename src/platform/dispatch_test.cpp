/*
** Tests of the dispatch helper against hand-built DISPPARAMS, and of the
** ready IEnumVARIANT.
*/
#include "platform/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/ole.h"
#include "platform/testhooks.h"
#include "platform/testing/variants.h"

namespace {

using plat::DispatchObject;
using plat::DispCall;
using plat::DispMember;

// The values start at 1 because DISPID 0 is DISPID_VALUE, the default member in automation.
// _NewEnum has no entry here: its table row uses the standard DISPID_NEWENUM.
enum : DISPID {
  kName = 1,
  kCount,
  kAdd,
  kGreet,
  kFail,
  kFailCode,
  kFailZero,
  kSelf,
  kKind,
  kSame,
};

// Raised by Calc's constructor and lowered by its destructor, so a zero after the last Release
// shows that the object was really destroyed and not merely that its count looked right.
std::atomic<int> g_live{0};

/* A test object: a string property, a read-only count, methods with
   required and optional arguments, failures and a collection. */
class Calc : public DispatchObject {
 public:
  Calc() : DispatchObject(kMembers, kMemberCount) { g_live++; }

 protected:
  // Runs through Release, which deletes the object at a count of zero; being protected, it keeps
  // tests from deleting or stack-allocating a Calc. name_ is still null when no put succeeded,
  // which SysFreeString accepts.
  ~Calc() override {
    SysFreeString(name_);
    g_live--;
  }

 private:
  // The unchecked cast holds because Invoke passes its own this as self, and these handlers stand
  // in Calc's table alone.
  static Calc* Me(DispatchObject* self) { return static_cast<Calc*>(self); }

  // Serves both kinds the table lists for it: whatever is not a get is a put here. A name never
  // set is returned as a null BSTR with S_OK, since ReturnBstr treats null text as a value and not
  // as an allocation failure.
  static HRESULT Name(DispatchObject* self, DispCall& call) {
    if (call.IsGet()) return call.ReturnBstr(Me(self)->name_);
    BSTR value = nullptr;
    HRESULT hr = call.PutBstr(&value);
    if (SUCCEEDED(hr)) {
      // The old name is freed after the new value was fetched, so a put whose value does not
      // convert leaves the property as it was. PutBstr gives a copy of its own, and name_ takes
      // over its ownership.
      SysFreeString(Me(self)->name_);
      Me(self)->name_ = value;
    }
    return hr;
  }
  static HRESULT Count(DispatchObject*, DispCall& call) { return call.ReturnLong(7); }
  static HRESULT Add(DispatchObject*, DispCall& call) {
    LONG a = 0, b = 0;
    // The count is checked before any fetch, so a wrong count gives DISP_E_BADPARAMCOUNT and
    // leaves *argErr alone. For Add(2, 3), argument 0 is then read from rgvarg[1] and argument 1
    // from rgvarg[0], and the result is 5.
    HRESULT hr = call.ExpectArgs(2, 2);
    if (SUCCEEDED(hr)) hr = call.ArgLong(0, &a);
    if (SUCCEEDED(hr)) hr = call.ArgLong(1, &b);
    return SUCCEEDED(hr) ? call.ReturnLong(a + b) : hr;
  }
  /* Greet(name, [times = 1]): the name repeated. */
  static HRESULT Greet(DispatchObject*, DispCall& call) {
    BSTR name = nullptr;
    LONG times = 1;
    HRESULT hr = call.ExpectArgs(1, 2);
    if (SUCCEEDED(hr)) hr = call.ArgBstr(0, &name);
    // HasArg has to come first: ArgLong on an argument that is absent or omitted would fail with
    // DISP_E_PARAMNOTFOUND and also overwrite the default of 1 with 0.
    if (SUCCEEDED(hr) && call.HasArg(1)) hr = call.ArgLong(1, &times);
    std::u16string text;
    for (LONG i = 0; SUCCEEDED(hr) && i < times; i++) text += name ? name : u"";
    // Reached on success and failure alike, so the fetched copy is freed even when the second
    // argument does not convert. After a failed ArgBstr name is null, and freeing it does nothing.
    SysFreeString(name);
    return SUCCEEDED(hr) ? call.ReturnBstr(text.c_str()) : hr;
  }
  static HRESULT Fail(DispatchObject*, DispCall& call) {
    return call.Raise(u"Calc", u"It failed", E_ACCESSDENIED);
  }
  static HRESULT FailCode(DispatchObject*, DispCall& call) {
    return call.RaiseCode(u"Calc", u"Code failure", 1001);
  }
  // Exercises two edge cases at once: an scode of 0, which Raise replaces with E_FAIL, and a null
  // source, which leaves bstrSource null.
  static HRESULT FailZero(DispatchObject*, DispCall& call) {
    return call.Raise(nullptr, u"No code", 0);
  }
  static HRESULT Self(DispatchObject* self, DispCall& call) { return call.ReturnDispatch(self); }
  // Makes the choice of ChooseKind visible to the caller. With method and get both asked for, the
  // flags are 1 | 2 = 3, and the lowest set bit, 1, arrives as call.kind.
  static HRESULT Kind(DispatchObject*, DispCall& call) { return call.ReturnLong(call.kind); }
  /* Same(object): whether the argument is this object. */
  static HRESULT Same(DispatchObject* self, DispCall& call) {
    IDispatch* other = nullptr;
    HRESULT hr = call.ArgDispatch(0, &other);
    if (FAILED(hr)) return hr;
    bool same = other == static_cast<IDispatch*>(self);
    // ArgDispatch hands out a reference of its own even though the caller merely lent the object,
    // so it must be given back here or the count would stay one too high. A null object argument
    // converts to null and has nothing to release.
    if (other != nullptr) other->Release();
    return call.ReturnBool(same);
  }
  // Builds the collection by hand through CreateEnumVariant instead of ReturnNewEnum. The
  // enumerator copies the items, so the local BSTR is freed right after the call whether it
  // succeeded or not, and the object item, which borrows self without an AddRef, must not be
  // cleared.
  static HRESULT NewEnum(DispatchObject* self, DispCall& call) {
    VARIANT items[3];
    items[0].vt = VT_I4;
    items[0].lVal = 1;
    items[1].vt = VT_BSTR;
    items[1].bstrVal = SysAllocString(u"two");
    items[2].vt = VT_DISPATCH;
    items[2].pdispVal = self;
    IEnumVARIANT* items_enum = nullptr;
    HRESULT hr = plat::CreateEnumVariant(items, 3, &items_enum);
    SysFreeString(items[1].bstrVal);
    // The enumerator's one reference moves into the result, which Invoke has initialised, so
    // nothing is overwritten. When the caller wants no result, the other branch releases it
    // instead.
    if (SUCCEEDED(hr) && call.result != nullptr) {
      call.result->vt = VT_UNKNOWN;
      call.result->punkVal = items_enum;
    } else if (items_enum != nullptr) {
      items_enum->Release();
    }
    return hr;
  }

  // Must match the initialisers of kMembers: the ten DISPIDs of the enum plus _NewEnum. A larger
  // number would compile and add zeroed entries without a name.
  static const UINT kMemberCount = 11;
  static const DispMember kMembers[kMemberCount];
  BSTR name_ = nullptr;
};

// The kinds decide which requests reach a handler. Name lists a put but no put by reference, so
// DISPATCH_PROPERTYPUTREF on it ends in DISP_E_MEMBERNOTFOUND. The array is static, as the shared
// look-up index keeps referring to it.
const DispMember Calc::kMembers[Calc::kMemberCount] = {
    {u"Name", kName, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, &Calc::Name},
    {u"Count", kCount, DISPATCH_PROPERTYGET, &Calc::Count},
    {u"Add", kAdd, DISPATCH_METHOD, &Calc::Add},
    {u"Greet", kGreet, DISPATCH_METHOD, &Calc::Greet},
    {u"Fail", kFail, DISPATCH_METHOD, &Calc::Fail},
    {u"FailCode", kFailCode, DISPATCH_METHOD, &Calc::FailCode},
    {u"FailZero", kFailZero, DISPATCH_METHOD, &Calc::FailZero},
    {u"Self", kSelf, DISPATCH_PROPERTYGET, &Calc::Self},
    {u"Kind", kKind, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &Calc::Kind},
    {u"Same", kSame, DISPATCH_METHOD, &Calc::Same},
    {u"_NewEnum", DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &Calc::NewEnum},
};

using vtest::I4;
using vtest::Missing;
using vtest::Null;
using vtest::R8;

/* Arguments in call order, laid out for Invoke (last argument first). A
   put value goes in front as the named argument. Args frees the BSTRs only:
   an object argument made with vtest::ObjectTaken holds no reference of its
   own and stays the caller's, as when a client lends an object to a call. */
struct Args {
  std::vector<VARIANT> rgvarg;
  std::vector<DISPID> named;
  DISPPARAMS params = {};

  // Reverses the call order: {I4(2), I4(3)} becomes rgvarg[0] = 3 and rgvarg[1] = 2. A put value
  // must therefore be the last of callOrder to land in rgvarg[0]. params points into the two
  // vectors, so they must not grow afterwards, and an Args is passed by reference: a copy would
  // point into the original's vectors and free the same BSTRs again.
  Args(std::vector<VARIANT> callOrder, std::vector<DISPID> namedIds = {})
      : rgvarg(callOrder.rbegin(), callOrder.rend()), named(namedIds) {
    params.rgvarg = rgvarg.empty() ? nullptr : rgvarg.data();
    params.cArgs = (UINT)rgvarg.size();
    params.rgdispidNamedArgs = named.empty() ? nullptr : named.data();
    params.cNamedArgs = (UINT)named.size();
  }
  ~Args() {
    for (VARIANT& v : rgvarg) {
      // The exact comparison leaves out by-reference variants, whose storage belongs to the test.
      if (v.vt == VT_BSTR) SysFreeString(v.bstrVal);
    }
  }
};

/* Invoke through IDispatch with LOCALE_USER_DEFAULT; the result is left
   to the caller. */
HRESULT Call(IDispatch* obj, DISPID id, WORD flags, Args& args, VARIANT* result,
             EXCEPINFO* info = nullptr, UINT* argErr = nullptr) {
  return obj->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &args.params, result, info, argErr);
}

// Gives each test a fresh Calc holding one reference and checks afterwards that the test left the
// count balanced. A test that keeps a reference, or releases one too many, fails in TearDown even
// if its own checks passed.
class DispatchTest : public ::testing::Test {
 protected:
  // Must come from new, because the last Release deletes the object.
  void SetUp() override { obj_ = new Calc(); }
  void TearDown() override {
    EXPECT_EQ(obj_->RefCount(), 1u); /* every path gave back what it took */
    EXPECT_EQ(obj_->Release(), 0u);
    EXPECT_EQ(g_live.load(), 0);
  }
  Calc* obj_ = nullptr;
};

TEST_F(DispatchTest, NamesResolveWithoutRegardToCase) {
  struct Row {
    const char16_t* name;
    HRESULT hr;
    DISPID id;
  };
  // The last rows are near misses: a prefix, a longer name and the empty string. A match needs
  // both names to end at the same place, so "Nam" and "Names" do not find Name, and "Fail" is not
  // confused with FailCode.
  const Row rows[] = {
      {u"Name", S_OK, kName},
      {u"NAME", S_OK, kName},
      {u"name", S_OK, kName},
      {u"_newenum", S_OK, DISPID_NEWENUM},
      {u"failcode", S_OK, kFailCode},
      {u"Fail", S_OK, kFail},
      {u"Nam", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {u"Names", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
      {u"", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN},
  };
  for (const Row& row : rows) {
    LPOLESTR names[1] = {const_cast<LPOLESTR>(row.name)};
    // A value no member has, so the check below also proves that a failed look-up writes
    // DISPID_UNKNOWN instead of leaving the output alone.
    DISPID id = 12345;
    EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), row.hr);
    EXPECT_EQ(id, row.id) << std::string(row.name, row.name + std::u16string(row.name).size());
  }
}

TEST_F(DispatchTest, ParameterNamesAndOtherInterfacesAreUnknown) {
  LPOLESTR names[3] = {const_cast<LPOLESTR>(u"add"), const_cast<LPOLESTR>(u"a"),
                       const_cast<LPOLESTR>(u"b")};
  DISPID ids[3] = {7, 7, 7};
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 3, 0, ids), DISP_E_UNKNOWNNAME);
  // The member's DISPID is filled in although the call as a whole fails: the two further names
  // would be parameters, which the table cannot resolve.
  EXPECT_EQ(ids[0], kAdd);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  // ids[0] still holds kAdd from the call above, so finding DISPID_UNKNOWN there shows that a
  // failed look-up resets it.
  names[0] = const_cast<LPOLESTR>(u"nothing");
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(obj_->GetIDsOfNames(IID_IDispatch, names, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
  EXPECT_EQ(obj_->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_INVALIDARG);
}

/* ---- member tables of other shapes ------------------------------------- */

HRESULT Nothing(DispatchObject*, DispCall&) { return S_OK; }

/* Echo(text): a copy of its BSTR argument, which stays the caller's. */
HRESULT Echo(DispatchObject*, DispCall& call) {
  BSTR text = nullptr;
  HRESULT hr = call.ArgBstr(0, &text);
  if (FAILED(hr)) return hr;
  // Compares pointers, not text: argument 0 stands at rgvarg[cArgs - 1], and getting that same
  // BSTR back would mean no copy was made. Returning it through ReturnBstrOwned would then make
  // the result and the caller both free it. The comparison needs an argument that is itself a
  // VT_BSTR.
  if (text == call.params->rgvarg[call.params->cArgs - 1].bstrVal) return E_UNEXPECTED;
  return call.ReturnBstrOwned(text);
}

/* An object over any member table. */
class TableObject : public DispatchObject {
 public:
  TableObject(const DispMember* members, UINT count) : DispatchObject(members, count) {}
};

DISPID IdOf(IDispatch* obj, const char16_t* name, HRESULT* hr) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  DISPID id = 12345;
  *hr = obj->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

/* Every name of a large table, in any case, and every DISPID (sparse and
   negative ones among them) reach their own member. */
TEST(DispatchTableTest, LargeTableFindsEveryMemberByNameAndDispid) {
  // Large enough to make the index grow: its slot count doubles from 4 until it is at least 2 *
  // 1000, which gives 2048 slots and a mask of 2047.
  const int kMembers = 1000;
  /* Tables live as long as the process: the index built for one is kept. */
  static std::vector<std::u16string> names;
  static std::vector<DispMember> members;
  // Starts at the current size, so running the test again in the same process adds nothing and
  // leaves the indexed table unchanged. All names are built before the next loop takes their c_str
  // pointers, because a growing vector moves its strings and may invalidate those pointers.
  for (int i = (int)names.size(); i < kMembers; i++) {
    std::string name = "Member" + std::to_string(i);
    names.emplace_back(name.begin(), name.end());
  }
  for (int i = (int)members.size(); i < kMembers; i++) {
    WORD kind = i % 2 == 0 ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
    // The DISPIDs are 7919 apart and run from -3000000 for i = 0 to 4911081 for i = 999. Even
    // members are methods and odd ones property gets, so each can be asked for a kind it lacks.
    members.push_back({names[i].c_str(), (DISPID)(i * 7919 - 3000000), kind, Nothing});
  }
  TableObject* obj = new TableObject(members.data(), kMembers);
  for (int i = 0; i < kMembers; i++) {
    std::u16string upper = names[i], lower = names[i];
    for (char16_t& c : upper) c = (c >= u'a' && c <= u'z') ? c - 32 : c;
    for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? c + 32 : c;
    for (const std::u16string& name : {names[i], upper, lower}) {
      HRESULT hr;
      ASSERT_EQ(IdOf(obj, name.c_str(), &hr), members[i].id) << i;
      ASSERT_EQ(hr, S_OK);
    }
    Args none({});
    // The kind this member does not serve: the DISPID is found, but no requested bit is left after
    // masking with its kinds.
    WORD other = i % 2 == 0 ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
    ASSERT_EQ(Call(obj, members[i].id, members[i].kinds, none, nullptr), S_OK) << i;
    ASSERT_EQ(Call(obj, members[i].id, other, none, nullptr), DISP_E_MEMBERNOTFOUND) << i;
  }
  // Names that resemble members without being one, such as the first number past the end and one
  // with a leading zero. Their probes must end at an empty slot, which exists because at most half
  // of the slots are filled.
  for (const char16_t* name : {u"Member1000", u"Member", u"Membe0", u"member01", u""}) {
    HRESULT hr;
    EXPECT_EQ(IdOf(obj, name, &hr), DISPID_UNKNOWN);
    EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  }
  Args none({});
  // DISPID 1 falls in the gap between -6618 (i = 378) and 1301 (i = 379), so no member has it.
  EXPECT_EQ(Call(obj, 1, DISPATCH_METHOD, none, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(obj->Release(), 0u);
}

/* A name (in any case) or a DISPID that stands twice finds its first
   member, and an object over the beginning of a table sees only that. */
TEST(DispatchTableTest, FirstOfTwinsWinsAndPrefixesAreTablesOfTheirOwn) {
  // Static because the index built for a table is kept for the life of the process and found again
  // by the table's address.
  static const DispMember kTwins[] = {
      {u"Same", 1, DISPATCH_METHOD, Nothing},
      {u"SAME", 2, DISPATCH_METHOD, Nothing},
      {u"Other", 1, DISPATCH_PROPERTYGET, Nothing},
      {u"Echo", 3, DISPATCH_METHOD, Echo},
  };
  TableObject* whole = new TableObject(kTwins, 4);
  // Same address as whole but a count of 1, so it gets an index of its own. Keyed by address
  // alone, it would find members beyond its end.
  TableObject* prefix = new TableObject(kTwins, 1);
  HRESULT hr;
  EXPECT_EQ(IdOf(whole, u"same", &hr), 1);
  // Other is found by its own name and reports DISPID 1, which it shares with the first member.
  EXPECT_EQ(IdOf(whole, u"other", &hr), 1);
  Args none({});
  EXPECT_EQ(Call(whole, 1, DISPATCH_METHOD, none, nullptr), S_OK);
  // The DISPID is resolved before the kind is considered: 1 leads to the first Same, which is a
  // method, and the look-up does not go on to Other, although that one serves a get.
  EXPECT_EQ(Call(whole, 1, DISPATCH_PROPERTYGET, none, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(IdOf(prefix, u"Same", &hr), 1);
  EXPECT_EQ(IdOf(prefix, u"Other", &hr), DISPID_UNKNOWN);
  EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
  EXPECT_EQ(Call(prefix, 3, DISPATCH_METHOD, none, nullptr), DISP_E_MEMBERNOTFOUND);

  /* An argument that has the type asked for already still arrives as a copy. */
  Args text({vtest::Bstr(u"words")});
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(whole, 3, DISPATCH_METHOD, text, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(result.bstrVal), u"words");
  // Reads the caller's BSTR after the call to show that the handler neither took nor freed it;
  // text frees it at the end of the scope.
  EXPECT_EQ(std::u16string(text.rgvarg[0].bstrVal), u"words");
  VariantClear(&result);
  EXPECT_EQ(whole->Release(), 0u);
  EXPECT_EQ(prefix->Release(), 0u);
}

TEST_F(DispatchTest, InvokeServesOnlyTheKindsAMemberHas) {
  struct Row {
    DISPID id;
    WORD flags;
    HRESULT hr;
    LONG kind; /* for kKind: the kind the handler saw */
  };
  // A request may name more kinds than the member has: Count asked for 1 | 2 is served as 2, the
  // one it lists. An unknown DISPID, an unserved kind and flags of 0 share DISP_E_MEMBERNOTFOUND.
  const Row rows[] = {
      {kKind, DISPATCH_METHOD | DISPATCH_PROPERTYGET, S_OK, DISPATCH_METHOD},
      {kKind, DISPATCH_PROPERTYGET, S_OK, DISPATCH_PROPERTYGET},
      {kKind, DISPATCH_METHOD, S_OK, DISPATCH_METHOD},
      {kKind, DISPATCH_PROPERTYPUT, DISP_E_MEMBERNOTFOUND, 0},
      {kCount, DISPATCH_METHOD | DISPATCH_PROPERTYGET, S_OK, 0},
      {kCount, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 0},
      {kAdd, DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND, 0},
      {kName, DISPATCH_METHOD, DISP_E_MEMBERNOTFOUND, 0},
      {kName, DISPATCH_PROPERTYPUTREF, DISP_E_MEMBERNOTFOUND, 0},
      {999, DISPATCH_METHOD | DISPATCH_PROPERTYGET, DISP_E_MEMBERNOTFOUND, 0},
      {kCount, 0, DISP_E_MEMBERNOTFOUND, 0},
  };
  for (const Row& row : rows) {
    Args none({});
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(obj_, row.id, row.flags, none, &result), row.hr)
        << "id " << row.id << " flags " << row.flags;
    if (row.id == kKind && row.hr == S_OK) {
      EXPECT_EQ(result.lVal, row.kind);
    }
    if (row.id == kCount && row.hr == S_OK) {
      EXPECT_EQ(result.lVal, 7);
    }
    VariantClear(&result);
  }
  Args none({});
  EXPECT_EQ(obj_->Invoke(kCount, IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none.params, nullptr,
                         nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(
      obj_->Invoke(kCount, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
      E_INVALIDARG);
  EXPECT_EQ(Call(obj_, kCount, DISPATCH_PROPERTYGET, none, nullptr), S_OK); /* no result wanted */
}

TEST_F(DispatchTest, PutTakesItsValueAsTheNamedArgumentPropertyPut) {
  struct Row {
    std::vector<DISPID> named;
    HRESULT hr;
  };
  // A put needs exactly one named argument, and it must be DISPID_PROPERTYPUT: none, another
  // DISPID, or a second one beside it are all refused before the handler runs.
  const Row rows[] = {
      {{DISPID_PROPERTYPUT}, S_OK},
      {{}, DISP_E_PARAMNOTFOUND},
      {{5}, DISP_E_PARAMNOTFOUND},
      {{DISPID_PROPERTYPUT, 5}, DISP_E_PARAMNOTFOUND},
  };
  for (const Row& row : rows) {
    std::vector<VARIANT> values;
    values.push_back(vtest::Bstr(u"first"));
    // The row with two named DISPIDs needs two values. With just one, cNamedArgs would exceed
    // cArgs and Invoke would stop earlier with E_INVALIDARG, never reaching the check meant here.
    if (row.named.size() > 1) values.push_back(I4(1));
    Args put(values, row.named);
    EXPECT_EQ(Call(obj_, kName, DISPATCH_PROPERTYPUT, put, nullptr), row.hr);
  }
  /* The value is coerced to the property's type. */
  Args number({I4(42)}, {DISPID_PROPERTYPUT});
  ASSERT_EQ(Call(obj_, kName, DISPATCH_PROPERTYPUT, number, nullptr), S_OK);
  Args none({});
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(obj_, kName, DISPATCH_PROPERTYGET, none, &result), S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(result.bstrVal), u"42");
  VariantClear(&result);

  UINT argErr = 99;
  // A VT_NULL does not convert to a BSTR. The reported index is 0, since a put value stands in
  // rgvarg[0], and the 99 set before shows that it was written.
  Args null({Null()}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(Call(obj_, kName, DISPATCH_PROPERTYPUT, null, nullptr, nullptr, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);

  // The counts and arrays agree, so the call gets past CheckParams and is refused because a method
  // accepts no named argument, not even DISPID_PROPERTYPUT.
  Args named({I4(1), I4(2)}, {DISPID_PROPERTYPUT});
  EXPECT_EQ(Call(obj_, kAdd, DISPATCH_METHOD, named, &result), DISP_E_NONAMEDARGS);
}

TEST_F(DispatchTest, ArgumentsAreCoercedAndFailuresNameTheirRgvargIndex) {
  // This and inner are pointed to by the two by-reference variants, so they must stay in scope for
  // all rows. One variant refers to a LONG directly, the other to a whole VARIANT that has to be
  // followed first.
  LONG byRefValue = 40;
  VARIANT byRef;
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &byRefValue;
  VARIANT inner = I4(5);
  VARIANT byRefVariant;
  byRefVariant.vt = VT_BYREF | VT_VARIANT;
  byRefVariant.pvarVal = &inner;
  struct Row {
    std::vector<VARIANT> args;
    HRESULT hr;
    LONG sum;
    UINT argErr; /* 99: untouched */
  };
  std::vector<Row> rows;
  rows.push_back({{I4(2), I4(3)}, S_OK, 5, 99});
  rows.push_back({{vtest::Bstr(u"12"), I4(3)}, S_OK, 15, 99});
  rows.push_back({{vtest::Bstr(u" 7 "), vtest::Bstr(u"-2")}, S_OK, 5, 99});
  rows.push_back({{R8(2.5), I4(0)}, S_OK, 2, 99}); /* rounds half to even */
  rows.push_back({{byRef, I4(2)}, S_OK, 42, 99});
  // Follows the reference to inner, which holds 5, so the sum is 1 + 5 = 6.
  rows.push_back({{I4(1), byRefVariant}, S_OK, 6, 99});
  // The first argument of two has index 2 - 1 - 0 = 1 in rgvarg, so a bad first argument reports 1
  // and a bad second one, as in the next row, reports 0.
  rows.push_back({{vtest::Bstr(u"abc"), I4(3)}, DISP_E_TYPEMISMATCH, 0, 1});
  rows.push_back({{I4(2), vtest::Bstr(u"x")}, DISP_E_TYPEMISMATCH, 0, 0});
  rows.push_back({{Null(), I4(2)}, DISP_E_TYPEMISMATCH, 0, 1});
  rows.push_back({{R8(1e20), I4(1)}, DISP_E_OVERFLOW, 0, 1});
  // An omitted argument still occupies a slot in rgvarg and counts as passed, so ExpectArgs
  // accepts the call and the fetch reports the slot's index. The rows with a wrong count fail
  // earlier and leave 99.
  rows.push_back({{Missing(), I4(1)}, DISP_E_PARAMNOTFOUND, 0, 1});
  rows.push_back({{I4(1), Missing()}, DISP_E_PARAMNOTFOUND, 0, 0});
  rows.push_back({{I4(1)}, DISP_E_BADPARAMCOUNT, 0, 99});
  rows.push_back({{}, DISP_E_BADPARAMCOUNT, 0, 99});
  rows.push_back({{I4(1), I4(2), I4(3)}, DISP_E_BADPARAMCOUNT, 0, 99});
  for (size_t r = 0; r < rows.size(); r++) {
    // The row's variants are copied byte for byte, so Args takes over their BSTRs and frees them;
    // a row can be turned into Args just once.
    Args args(rows[r].args);
    VARIANT result;
    VariantInit(&result);
    UINT argErr = 99;
    EXPECT_EQ(Call(obj_, kAdd, DISPATCH_METHOD, args, &result, nullptr, &argErr), rows[r].hr)
        << "row " << r;
    EXPECT_EQ(argErr, rows[r].argErr) << "row " << r;
    if (rows[r].hr == S_OK) {
      EXPECT_EQ(result.vt, VT_I4);
      EXPECT_EQ(result.lVal, rows[r].sum) << "row " << r;
    }
    VariantClear(&result);
  }
  EXPECT_EQ(byRefValue, 40); /* a by-reference argument is read, not written */
}

TEST_F(DispatchTest, OmittedOptionalArgumentsTakeTheirDefault) {
  struct Row {
    std::vector<VARIANT> args;
    HRESULT hr;
    const char16_t* text;
  };
  std::vector<Row> rows;
  rows.push_back({{vtest::Bstr(u"Ann")}, S_OK, u"Ann"});
  rows.push_back({{vtest::Bstr(u"Ann"), I4(3)}, S_OK, u"AnnAnnAnn"});
  // The marker counts towards ArgCount, so two arguments are seen, but HasArg(1) is false and the
  // default of 1 stays.
  rows.push_back({{vtest::Bstr(u"Ann"), Missing()}, S_OK, u"Ann"});
  rows.push_back({{vtest::Bstr(u"Ann"), vtest::Bstr(u"2")}, S_OK, u"AnnAnn"});
  // One argument satisfies the count, so the failure comes from fetching the name; the empty row
  // below is stopped by the count itself.
  rows.push_back({{Missing()}, DISP_E_PARAMNOTFOUND, nullptr});
  rows.push_back({{}, DISP_E_BADPARAMCOUNT, nullptr});
  for (size_t r = 0; r < rows.size(); r++) {
    Args args(rows[r].args);
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(Call(obj_, kGreet, DISPATCH_METHOD, args, &result), rows[r].hr) << "row " << r;
    if (rows[r].text != nullptr) {
      ASSERT_EQ(result.vt, VT_BSTR);
      EXPECT_EQ(std::u16string(result.bstrVal), rows[r].text);
    }
    VariantClear(&result);
  }
}

TEST_F(DispatchTest, RaiseFillsAZeroedExcepInfo) {
  struct Row {
    DISPID id;
    const char16_t* source;
    const char16_t* description;
    WORD wCode;
    SCODE scode;
  };
  const Row rows[] = {
      {kFail, u"Calc", u"It failed", 0, E_ACCESSDENIED},
      {kFailCode, u"Calc", u"Code failure", 1001, 0},
      {kFailZero, nullptr, u"No code", 0, E_FAIL},
  };
  for (const Row& row : rows) {
    EXCEPINFO info;
    __builtin_memset(&info, 0, sizeof info);
    // Leftovers in fields the helper does not set itself, and a wrong scode: they must be gone
    // afterwards, because the structure is cleared before it is filled.
    info.wReserved = 3;
    info.dwHelpContext = 77;
    info.scode = 12;
    Args none({});
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Call(obj_, row.id, DISPATCH_METHOD, none, &result, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.wCode, row.wCode);
    EXPECT_EQ(info.scode, row.scode);
    EXPECT_EQ(info.wReserved, 0);
    EXPECT_EQ(info.dwHelpContext, 0u);
    EXPECT_EQ(info.bstrHelpFile, nullptr);
    EXPECT_EQ(info.pfnDeferredFillIn, nullptr);
    if (row.source == nullptr) {
      EXPECT_EQ(info.bstrSource, nullptr);
    } else {
      EXPECT_EQ(std::u16string(info.bstrSource), row.source);
    }
    EXPECT_EQ(std::u16string(info.bstrDescription), row.description);
    // A raised exception leaves the result as Invoke initialised it.
    EXPECT_EQ(result.vt, VT_EMPTY);
    // The texts are copies that belong to the caller of Invoke, so the test frees them.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
  }
  Args none({});
  EXPECT_EQ(Call(obj_, kFail, DISPATCH_METHOD, none, nullptr, nullptr), DISP_E_EXCEPTION);
}

TEST_F(DispatchTest, ReferenceCountsComeBackOnEveryPath) {
  EXPECT_EQ(obj_->RefCount(), 1u);
  IUnknown* unk = nullptr;
  ASSERT_EQ(obj_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(obj_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  EXPECT_EQ(obj_->RefCount(), 3u);
  EXPECT_EQ(unk->Release(), 2u);
  EXPECT_EQ(disp->Release(), 1u);
  // Starts out non-null, pointing at itself, so the null check below proves that a refused
  // interface clears the output.
  void* none = &none;
  EXPECT_EQ(obj_->QueryInterface(IID_IPersistFile, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(obj_->QueryInterface(IID_IDispatch, nullptr), E_POINTER);

  /* A returned object carries one reference, which VariantClear gives back. */
  Args noArgs({});
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call(obj_, kSelf, DISPATCH_PROPERTYGET, noArgs, &result), S_OK);
  EXPECT_EQ(result.vt, VT_DISPATCH);
  EXPECT_EQ(obj_->RefCount(), 2u);
  VariantClear(&result);
  // Without a result to hold it, the object must not be AddRef'ed, as nobody would give that
  // reference back.
  ASSERT_EQ(Call(obj_, kSelf, DISPATCH_PROPERTYGET, noArgs, nullptr), S_OK);

  /* An object argument is borrowed, on success and on failure. */
  Args same({vtest::ObjectTaken(obj_)});
  ASSERT_EQ(Call(obj_, kSame, DISPATCH_METHOD, same, &result), S_OK);
  EXPECT_EQ(result.vt, VT_BOOL);
  EXPECT_EQ(result.boolVal, VARIANT_TRUE);
  Args sameAdd({vtest::ObjectTaken(obj_), I4(1)});
  UINT argErr = 99;
  // The object cannot be turned into a LONG. The test leaves open which failure code comes back
  // but requires the first argument's index, 2 - 1 - 0 = 1.
  EXPECT_NE(Call(obj_, kAdd, DISPATCH_METHOD, sameAdd, &result, nullptr, &argErr), S_OK);
  EXPECT_EQ(argErr, 1u);
  EXPECT_EQ(obj_->RefCount(), 1u);

  UINT count = 9;
  EXPECT_EQ(obj_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(&info);
  EXPECT_EQ(obj_->GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
}

/* ---- the enumerator ------------------------------------------------- */

/* Takes the collection of the object through DISPID_NEWENUM. */
IEnumVARIANT* EnumOf(IDispatch* obj) {
  Args none({});
  VARIANT result;
  VariantInit(&result);
  IEnumVARIANT* items = nullptr;
  if (Call(obj, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, &result) == S_OK &&
      result.vt == VT_UNKNOWN) {
    // Takes a second reference for items, so clearing the result afterwards drops its own and
    // leaves the enumerator alive with the one the caller must release. On any failure items stays
    // null.
    result.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&items));
  }
  VariantClear(&result);
  return items;
}

TEST_F(DispatchTest, EnumeratorWalksCopiesOfItsItems) {
  IEnumVARIANT* items = EnumOf(obj_);
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(obj_->RefCount(), 2u); /* the copy of the third item */
  VARIANT v;
  ULONG fetched = 99;
  ASSERT_EQ(items->Next(1, &v, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 1);
  ASSERT_EQ(items->Next(1, &v, nullptr), S_OK); /* no count needed for one */
  ASSERT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(v.bstrVal), u"two");
  VariantClear(&v);
  ASSERT_EQ(items->Next(1, &v, &fetched), S_OK);
  EXPECT_EQ(v.vt, VT_DISPATCH);
  // The fixture's reference, the enumerator's copy and the copy just fetched into v make three;
  // clearing v gives the last one back.
  EXPECT_EQ(obj_->RefCount(), 3u);
  VariantClear(&v);
  EXPECT_EQ(items->Next(1, &v, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  EXPECT_EQ(items->Reset(), S_OK);
  VARIANT many[5];
  // Five are asked for and three are left: S_FALSE reports the shortfall, fetched tells how many
  // entries are valid, and those alone are cleared below.
  EXPECT_EQ(items->Next(5, many, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 3u);
  for (ULONG i = 0; i < fetched; i++) VariantClear(&many[i]);
  // The count may be left out when one item is requested; for two, the caller could not tell how
  // many it got.
  EXPECT_EQ(items->Next(2, many, nullptr), E_INVALIDARG);
  EXPECT_EQ(items->Next(0, nullptr, &fetched), S_OK);

  items->Reset();
  // Moves past the first item, so the clone starts at "two". Skipping 5 with two items left then
  // takes the original to its end without moving the clone.
  EXPECT_EQ(items->Skip(1), S_OK);
  IEnumVARIANT* clone = nullptr;
  ASSERT_EQ(items->Clone(&clone), S_OK);
  EXPECT_EQ(items->Skip(5), S_FALSE);
  ASSERT_EQ(clone->Next(1, &v, &fetched), S_OK); /* the clone kept its own position */
  EXPECT_EQ(v.vt, VT_BSTR);
  VariantClear(&v);
  EXPECT_EQ(items->Next(1, &v, &fetched), S_FALSE);

  IUnknown* unk = nullptr;
  ASSERT_EQ(clone->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  unk->Release();
  IDispatch* notDisp = nullptr;
  EXPECT_EQ(clone->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&notDisp)),
            E_NOINTERFACE);
  EXPECT_EQ(notDisp, nullptr);
  // The enumerator is gone, yet the object's count stays at 2 until the clone, the last user of
  // the shared copies, is released too.
  EXPECT_EQ(items->Release(), 0u);
  EXPECT_EQ(obj_->RefCount(), 2u); /* the clone still shares the copies */
  EXPECT_EQ(clone->Release(), 0u);
}

TEST(EnumVariantTest, EmptyListsAndBadArguments) {
  IEnumVARIANT* items = nullptr;
  // A null array is accepted with a count of 0 and yields an enumerator that is at its end from
  // the start; with a count of 2, further down, it is refused.
  ASSERT_EQ(plat::CreateEnumVariant(nullptr, 0, &items), S_OK);
  VARIANT v;
  ULONG fetched = 5;
  EXPECT_EQ(items->Next(1, &v, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(items->Skip(1), S_FALSE);
  EXPECT_EQ(items->Clone(nullptr), E_POINTER);
  EXPECT_EQ(items->Release(), 0u);
  EXPECT_EQ(plat::CreateEnumVariant(nullptr, 2, &items), E_INVALIDARG);
  VARIANT one = I4(1);
  EXPECT_EQ(plat::CreateEnumVariant(&one, 1, nullptr), E_POINTER);
}

/* Each allocation on the way fails in turn: the failure is reported and
   nothing is left behind (references included). */
TEST(EnumVariantTest, AllocationFailuresLeaveNothingBehind) {
  Calc* obj = new Calc();
  VARIANT items[2] = {vtest::Bstr(u"text"), vtest::ObjectTaken(obj)};
  IEnumVARIANT* e = nullptr;
  HRESULT hr = E_FAIL;
  // Fails the first allocation, then the second, and so on, until a creation succeeds because it
  // needs fewer than n. The bound of 20 ends the loop if that never happens, and the check after
  // it then reports the failure.
  for (unsigned long n = 1; n < 20 && hr != S_OK; n++) {
    PlatFailAllocation(n, FALSE);
    hr = plat::CreateEnumVariant(items, 2, &e);
    PlatFailAllocation(0, FALSE);
    if (hr != S_OK) {
      EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << n;
      EXPECT_EQ(e, nullptr);
      // Whichever step failed, a reference already taken for the copy of the object must have been
      // given back.
      EXPECT_EQ(obj->RefCount(), 1u);
    }
  }
  ASSERT_EQ(hr, S_OK);
  IEnumVARIANT* clone = nullptr;
  PlatFailAllocation(1, FALSE);
  EXPECT_EQ(e->Clone(&clone), E_OUTOFMEMORY);
  PlatFailAllocation(0, FALSE);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(e->Release(), 0u);
  EXPECT_EQ(obj->RefCount(), 1u);
  // The enumerator worked on copies, so the original BSTR is still the test's to free. The object
  // item was lent without a reference, and just the one from new is released.
  SysFreeString(items[0].bstrVal);
  EXPECT_EQ(obj->Release(), 0u);
}

/* ---- threads -------------------------------------------------------- */

TEST(DispatchRefThreadTest, CountsStayExactUnderConcurrentUse) {
  // Keeps its own reference while the threads run, so the count cannot drop to zero in a loop.
  // Each of the 4 * 5000 rounds takes two references and returns two, which must leave exactly 1
  // after the join; a lost update would show as another number.
  Calc* obj = new Calc();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([obj] {
      for (int i = 0; i < 5000; i++) {
        obj->AddRef();
        IDispatch* d = nullptr;
        obj->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
        d->Release();
        obj->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(obj->RefCount(), 1u);
  EXPECT_EQ(obj->Release(), 0u);
  EXPECT_EQ(g_live.load(), 0);
}

TEST(EnumVariantThreadTest, SharedEnumeratorHandsOutEachItemOnce) {
  const ULONG kItems = 2000;
  std::vector<VARIANT> values;
  for (ULONG i = 0; i < kItems; i++) values.push_back(I4((LONG)i));
  IEnumVARIANT* items = nullptr;
  ASSERT_EQ(plat::CreateEnumVariant(values.data(), kItems, &items), S_OK);
  std::vector<std::atomic<int>> seen(kItems);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      VARIANT v[3];
      ULONG fetched = 0;
      // Tests fetched as well as the HRESULT, since S_FALSE counts as success. 2000 is not a
      // multiple of 3, so some call gets fewer than three items with S_FALSE, and those must still
      // be counted.
      while (SUCCEEDED(items->Next(3, v, &fetched)) && fetched > 0) {
        // Each item's value equals its position, so it serves as the index of its counter. The
        // values are plain LONGs and own nothing, so v needs no clearing between calls.
        for (ULONG i = 0; i < fetched; i++) seen[(size_t)v[i].lVal]++;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // A 0 would mean an item was skipped between two threads, a 2 that it was handed out twice.
  for (ULONG i = 0; i < kItems; i++) EXPECT_EQ(seen[i].load(), 1) << i;
  EXPECT_EQ(items->Release(), 0u);
}

}  // namespace
