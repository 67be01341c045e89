/*
** The recording automation object: captures look-ups and invocations on top
** of the layer's dispatch helper and fails members on demand.
*/
#include "autocall/testing/recorder.h"

#include <string.h>

namespace actest {

// One GENERIC entry accepts a plain call, a property get, a put and a putref, all routed to the
// same handler, so the same member name can be used in any calling form. The flags of the actual
// call still show up in its record.
#define GENERIC(name, id)                                                                        \
  {                                                                                              \
    OLESTR(name), id,                                                                            \
        DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, \
        Recorder::Generic                                                                        \
  }
// No put flags here: these members produce a value or a failure and have nothing to assign.
#define GETTER(name, id, handler) \
  { OLESTR(name), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, handler }

// The table serves twice: the constructor hands it to the base class for look-up and dispatch, and
// MemberName searches it to turn an id back into a name. Ids must stay unique, since MemberName
// stops at the first match.
static const plat::DispMember kMembers[] = {
    GENERIC("Value", kIdValue),
    GENERIC("Zoom", 1),
    GENERIC("Title", 2),
    GENERIC("ClearAll", 3),
    GENERIC("AddSourceFile", 4),
    GENERIC("GenerateOEBFF", 5),
    GENERIC("Method", 6),
    GENERIC("Name", 7),
    GENERIC("Count", 8),
    GENERIC("Item", 9),
    GENERIC("Build", 10),
    GENERIC("Save", 11),
    GENERIC("Author", 12),
    GENERIC("Date", 13),
    GENERIC("Number", 14),
    GENERIC("Text", 15),
    GENERIC("Flag", 16),
    GETTER("Child", kIdChild, Recorder::Child),
    GETTER("Fail", kIdFail, Recorder::Fail),
    GETTER("Mismatch", kIdMismatch, Recorder::Mismatch),
    GETTER("FailWith", kIdFailWith, Recorder::FailWith),
    GETTER("_NewEnum", kIdNewEnum, Recorder::NewEnum),
};

#undef GENERIC
#undef GETTER

// Null and empty text both come back as an empty string; Capture therefore keeps a separate
// nullBstr flag.
std::u16string Text(const OLECHAR* text) {
  return text == nullptr ? std::u16string() : std::u16string(text);
}

// Works per UTF-16 unit, so a character outside ASCII becomes one '?' and a surrogate pair becomes
// two.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? (char)c : '?';
  return out;
}

Recorder::Recorder() : plat::DispatchObject(kMembers, sizeof kMembers / sizeof kMembers[0]) {
  // VariantClear and VariantCopy both read the old type of their target, so result_ must be a
  // valid empty variant before SetResult or the destructor touches it.
  VariantInit(&result_);
}

Recorder::~Recorder() {
  VariantClear(&result_);
  if (child_ != nullptr) child_->Release();
  for (VARIANT& item : items_) VariantClear(&item);
}

Recorder* Recorder::New() { return new Recorder(); }

void Recorder::SetResult(const VARIANT& value) {
  std::lock_guard<std::mutex> hold(lock_);
  VariantClear(&result_);
  VariantCopy(&result_, &value);
}

// Holds its own reference to the child; null drops the current one.
void Recorder::SetChild(IDispatch* child) {
  std::lock_guard<std::mutex> hold(lock_);
  // The new reference is taken before the old one is released, so setting the same child again
  // cannot bring its count to zero in between.
  if (child != nullptr) child->AddRef();
  if (child_ != nullptr) child_->Release();
  child_ = child;
}

// A nonzero wCode takes precedence in Fail, and scode is then not used. With deferred set, the two
// texts given here are replaced by those of DeferredFillIn.
void Recorder::SetException(const OLECHAR* source, const OLECHAR* description, WORD wCode,
                            SCODE scode, bool deferred) {
  std::lock_guard<std::mutex> hold(lock_);
  excSource_ = Text(source);
  excDescription_ = Text(description);
  excCode_ = wCode;
  excScode_ = scode;
  excDeferred_ = deferred;
}

// A null pointer switches the override off, and Fail then leaves the fill-in as the other settings
// made it.
void Recorder::SetRawFillIn(LPFNDEFERREDFILLIN fillIn) {
  std::lock_guard<std::mutex> hold(lock_);
  rawFillInSet_ = fillIn != nullptr;
  rawFillIn_ = fillIn;
}

void Recorder::SetMismatchIndex(UINT index) {
  std::lock_guard<std::mutex> hold(lock_);
  mismatchIndex_ = index;
}

void Recorder::SetFailure(HRESULT hr) {
  std::lock_guard<std::mutex> hold(lock_);
  failure_ = hr;
}

void Recorder::SetItems(const VARIANT* items, ULONG count) {
  std::lock_guard<std::mutex> hold(lock_);
  for (VARIANT& item : items_) VariantClear(&item);
  // A zeroed VARIANT is VT_EMPTY, which makes each new slot a valid target for the VariantCopy
  // below.
  items_.assign(count, VARIANT{});
  for (ULONG i = 0; i < count; i++) VariantCopy(&items_[i], &items[i]);
}

// Returns a snapshot, so callers can walk it without the lock while other threads go on recording.
std::vector<RecordedCall> Recorder::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

static std::vector<RecordedCall> OfKind(const std::vector<RecordedCall>& calls,
                                        RecordedCall::Kind kind) {
  std::vector<RecordedCall> out;
  for (const RecordedCall& call : calls) {
    if (call.kind == kind) out.push_back(call);
  }
  return out;
}

std::vector<RecordedCall> Recorder::Invocations() const {
  return OfKind(Calls(), RecordedCall::kInvoke);
}

std::vector<RecordedCall> Recorder::Lookups() const {
  return OfKind(Calls(), RecordedCall::kLookup);
}

// With no invocation recorded, the result is a blank record of kind kInvoke, so check the count
// first where that difference matters.
RecordedCall Recorder::LastInvocation() const {
  std::vector<RecordedCall> calls = Invocations();
  if (calls.empty()) return RecordedCall{RecordedCall::kInvoke};
  return calls.back();
}

void Recorder::ClearCalls() {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.clear();
}

// Takes the lock itself, and std::mutex is not recursive: calling this with lock_ already held
// would deadlock.
void Recorder::Append(RecordedCall call) {
  std::lock_guard<std::mutex> hold(lock_);
  calls_.push_back(std::move(call));
}

HRESULT Recorder::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) {
  // The base class resolves the names first so that the record can hold the outcome; failed
  // look-ups are recorded too.
  HRESULT hr = plat::DispatchObject::GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
  RecordedCall call{RecordedCall::kLookup};
  if (rgszNames != nullptr && cNames > 0) call.name = Text(rgszNames[0]);
  call.nameCount = cNames;
  // Only the first name and its id are kept; without an output slot the id reads DISPID_UNKNOWN.
  call.id = rgDispId != nullptr && cNames > 0 ? rgDispId[0] : DISPID_UNKNOWN;
  call.hr = hr;
  call.iidNull = riid == IID_NULL;
  call.lcid = lcid;
  Append(std::move(call));
  return hr;
}

/* A byte copy of an argument, with the text of a BSTR taken at once. */
static RecordedArg Capture(const VARIANT& value) {
  RecordedArg arg;
  memcpy(&arg.value, &value, sizeof value);
  // Matches a plain BSTR only. A by-reference string, VT_BYREF | VT_BSTR, gets no text. The text
  // is needed because the copied pointer owns nothing and may dangle once the caller frees its
  // arguments.
  if (value.vt == VT_BSTR) {
    arg.nullBstr = value.bstrVal == nullptr;
    arg.text = Text(value.bstrVal);
  }
  return arg;
}

static std::u16string MemberName(DISPID id) {
  for (const plat::DispMember& member : kMembers) {
    if (member.id == id) return Text(member.name);
  }
  // An id outside the table gives an empty name, and the call is still recorded.
  return std::u16string();
}

HRESULT Recorder::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                         UINT* puArgErr) {
  RecordedCall call{RecordedCall::kInvoke};
  call.name = MemberName(dispIdMember);
  call.id = dispIdMember;
  call.iidNull = riid == IID_NULL;
  call.lcid = lcid;
  call.flags = wFlags;
  call.hasResult = pVarResult != nullptr;
  call.hasExcepInfo = pExcepInfo != nullptr;
  call.hasArgErr = puArgErr != nullptr;
  if (pDispParams != nullptr) {
    for (UINT i = 0; i < pDispParams->cArgs && pDispParams->rgvarg != nullptr; i++) {
      // Arguments are kept in rgvarg order, which automation fills from last to first: for Item(1,
      // 2), args[0] holds 2 and args[1] holds 1. They are captured before the dispatch, while the
      // record still shows what the caller passed in.
      call.args.push_back(Capture(pDispParams->rgvarg[i]));
    }
    for (UINT i = 0; i < pDispParams->cNamedArgs && pDispParams->rgdispidNamedArgs != nullptr;
         i++) {
      call.named.push_back(pDispParams->rgdispidNamedArgs[i]);
    }
  }
  // The lock must not be held here, because the handlers below take it themselves.
  HRESULT hr = plat::DispatchObject::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams,
                                            pVarResult, pExcepInfo, puArgErr);
  call.hr = hr;
  Append(std::move(call));
  return hr;
}

/* ---- member handlers --------------------------------------------------- */

HRESULT Recorder::Generic(plat::DispatchObject* self, plat::DispCall& call) {
  Recorder* recorder = static_cast<Recorder*>(self);
  // A put succeeds without storing its value: after SetResult(5), putting 7 to "Value" and reading
  // it back still gives 5. The assigned value is visible only in the recorded arguments.
  if (call.IsPut() || call.result == nullptr) return S_OK;
  std::lock_guard<std::mutex> hold(recorder->lock_);
  return VariantCopy(call.result, &recorder->result_);
}

HRESULT Recorder::Child(plat::DispatchObject* self, plat::DispCall& call) {
  Recorder* recorder = static_cast<Recorder*>(self);
  std::lock_guard<std::mutex> hold(recorder->lock_);
  return call.ReturnDispatch(recorder->child_);
}

/* The deferred fill-in the recorder hands out: supplies the two texts. */
static HRESULT STDMETHODCALLTYPE DeferredFillIn(EXCEPINFO* info) {
  // Both strings are fresh allocations that pass to whoever asked for the fill-in, who must free
  // them.
  info->bstrSource = SysAllocString(OLESTR("Deferred source"));
  info->bstrDescription = SysAllocString(OLESTR("Deferred description"));
  return S_OK;
}

HRESULT Recorder::Fail(plat::DispatchObject* self, plat::DispCall& call) {
  Recorder* recorder = static_cast<Recorder*>(self);
  std::lock_guard<std::mutex> hold(recorder->lock_);
  const OLECHAR* source = recorder->excSource_.c_str();
  const OLECHAR* description = recorder->excDescription_.c_str();
  // With excCode_ 1001 the error goes out through RaiseCode; with excCode_ 0 it goes through Raise
  // with excScode_.
  HRESULT hr = recorder->excCode_ != 0 ? call.RaiseCode(source, description, recorder->excCode_)
                                       : call.Raise(source, description, recorder->excScode_);
  EXCEPINFO* info = call.excepInfo;
  // A caller that passed no EXCEPINFO gets just the HRESULT, as there is nothing to adjust.
  if (info == nullptr) return hr;
  /* The dispatch helper never reports an scode of 0; tests need one. */
  if (recorder->excCode_ == 0) info->scode = recorder->excScode_;
  if (recorder->excDeferred_) {
    // The immediate texts are freed before their pointers are cleared, or they would leak. The
    // caller then sees null texts until it runs the fill-in.
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    info->bstrSource = nullptr;
    info->bstrDescription = nullptr;
    info->pfnDeferredFillIn = DeferredFillIn;
  }
  // Comes last so that a raw fill-in wins over DeferredFillIn. Set without the deferred option, it
  // leaves the immediate texts in place beside it.
  if (recorder->rawFillInSet_) info->pfnDeferredFillIn = recorder->rawFillIn_;
  return hr;
}

HRESULT Recorder::Mismatch(plat::DispatchObject* self, plat::DispCall& call) {
  Recorder* recorder = static_cast<Recorder*>(self);
  std::lock_guard<std::mutex> hold(recorder->lock_);
  // The index is passed on unchecked and counts in rgvarg order, so with three arguments 0 means
  // the last one.
  if (call.argErr != nullptr) *call.argErr = recorder->mismatchIndex_;
  return DISP_E_TYPEMISMATCH;
}

HRESULT Recorder::FailWith(plat::DispatchObject* self, plat::DispCall&) {
  Recorder* recorder = static_cast<Recorder*>(self);
  std::lock_guard<std::mutex> hold(recorder->lock_);
  // Returns the bare HRESULT with no exception details, unlike Fail; a success code makes the
  // member succeed without a result.
  return recorder->failure_;
}

HRESULT Recorder::NewEnum(plat::DispatchObject* self, plat::DispCall& call) {
  Recorder* recorder = static_cast<Recorder*>(self);
  IEnumVARIANT* enumerator = nullptr;
  HRESULT hr;
  {
    // The inner scope holds the lock just while items_ is read, and drops it before the result is
    // handed over.
    std::lock_guard<std::mutex> hold(recorder->lock_);
    hr = plat::CreateEnumVariant(recorder->items_.data(), (ULONG)recorder->items_.size(),
                                 &enumerator);
  }
  if (FAILED(hr)) return hr;
  if (call.result == nullptr) {
    // With nowhere to put the enumerator, its reference must be given back here or it would leak.
    enumerator->Release();
    return S_OK;
  }
  call.result->vt = VT_UNKNOWN;
  // The creation reference moves into the result without an AddRef; the caller ends it by clearing
  // the variant.
  call.result->punkVal = enumerator;
  return S_OK;
}

}  // namespace actest
