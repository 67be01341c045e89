/*
** A recording automation object for the library's tests: every name look-up
** and invocation is captured with its arguments, and members fail on demand.
*/
#ifndef QV_AUTOCALL_TESTING_RECORDER_H
#define QV_AUTOCALL_TESTING_RECORDER_H

#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/ole.h"

namespace actest {

/* DISPIDs of the recorder's members. */
enum RecorderId : DISPID {
  kIdValue = DISPID_VALUE, /* "Value": generic, the default member */
  kIdGeneric = 1,          /* generic members: 1 .. kIdGenericLast */
  kIdGenericLast = 49,
  kIdChild = 100,              /* "Child": returns the configured sub-object (or a null object) */
  kIdFail = 101,               /* "Fail": raises the configured automation exception */
  kIdMismatch = 102,           /* "Mismatch": DISP_E_TYPEMISMATCH with the configured index */
  kIdFailWith = 103,           /* "FailWith": returns the configured HRESULT */
  kIdNewEnum = DISPID_NEWENUM, /* "_NewEnum": an enumerator over the configured items */
};

/* One argument as the object saw it: the VARIANT byte for byte, and the text
   of a BSTR (which the library frees after the call). */
struct RecordedArg {
  VARIANT value;
  std::u16string text; /* VT_BSTR only */
  bool nullBstr = false;
  VARTYPE vt() const { return value.vt; }
};

struct RecordedCall {
  enum Kind { kLookup, kInvoke } kind;
  std::u16string name;        /* look-up: the name asked for; invoke: the member's table name */
  UINT nameCount = 0;         /* look-up: cNames */
  DISPID id = DISPID_UNKNOWN; /* look-up: the DISPID given back; invoke: the DISPID invoked */
  HRESULT hr = S_OK;          /* what the object returned */
  bool iidNull = false;
  LCID lcid = 0;
  WORD flags = 0;                /* invoke only */
  bool hasResult = false;        /* invoke: a result VARIANT was given */
  bool hasExcepInfo = false;     /* invoke: an EXCEPINFO was given */
  bool hasArgErr = false;        /* invoke: an argument-error index pointer was given */
  std::vector<RecordedArg> args; /* invoke: in rgvarg order (args[0] is the last written) */
  std::vector<DISPID> named;     /* invoke: rgdispidNamedArgs */
};

/*
** The recorder. Members (names without regard to case): the generic members
** "Value" (DISPID_VALUE), "Zoom", "Title", "ClearAll", "AddSourceFile",
** "GenerateOEBFF", "Method", "Name", "Count", "Item", "Build", "Save",
** "Author", "Date", "Number", "Text", "Flag" serve every kind of access and
** return the configured result on a get or a method call; "Child",
** "Fail", "Mismatch", "FailWith" and "_NewEnum" as in RecorderId. Any other
** name fails its look-up with DISP_E_UNKNOWNNAME. Safe to call from several
** threads. Made with New(), holding one reference.
*/
class Recorder : public plat::DispatchObject {
 public:
  static Recorder* New();

  /* What the generic members return (a copy is kept; VT_EMPTY by default). */
  void SetResult(const VARIANT& value);
  /* What "Child" returns; the recorder keeps a reference. Null: a null object. */
  void SetChild(IDispatch* child);
  /* The exception "Fail" raises: source, description, and wCode when it is
     non-zero, else scode. With deferred set, the EXCEPINFO is left empty and
     carries a fill-in function that supplies source and description. */
  void SetException(const OLECHAR* source, const OLECHAR* description, WORD wCode, SCODE scode,
                    bool deferred = false);
  /* Sets pfnDeferredFillIn of the next exceptions to this value as it stands
     (for a pointer the library must not call); null turns it off. */
  void SetRawFillIn(LPFNDEFERREDFILLIN fillIn);
  void SetMismatchIndex(UINT index);
  void SetFailure(HRESULT hr);
  /* The items "_NewEnum" enumerates (copies are kept). */
  void SetItems(const VARIANT* items, ULONG count);

  /* Everything captured so far, in order. */
  std::vector<RecordedCall> Calls() const;
  /* Only the invocations, or only the look-ups. */
  std::vector<RecordedCall> Invocations() const;
  std::vector<RecordedCall> Lookups() const;
  /* The last invocation; fails the test's expectations when there is none
     (returns an empty record). */
  RecordedCall LastInvocation() const;
  void ClearCalls();

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  /* Handlers of the member table. */
  static HRESULT Generic(plat::DispatchObject* self, plat::DispCall& call);
  static HRESULT Child(plat::DispatchObject* self, plat::DispCall& call);
  static HRESULT Fail(plat::DispatchObject* self, plat::DispCall& call);
  static HRESULT Mismatch(plat::DispatchObject* self, plat::DispCall& call);
  static HRESULT FailWith(plat::DispatchObject* self, plat::DispCall& call);
  static HRESULT NewEnum(plat::DispatchObject* self, plat::DispCall& call);

 protected:
  ~Recorder() override;

 private:
  Recorder();
  void Append(RecordedCall call);

  mutable std::mutex lock_;
  std::vector<RecordedCall> calls_;
  VARIANT result_;
  IDispatch* child_ = nullptr;
  std::u16string excSource_ = u"Recorder";
  std::u16string excDescription_ = u"Failure on demand";
  WORD excCode_ = 0;
  SCODE excScode_ = E_FAIL;
  bool excDeferred_ = false;
  bool rawFillInSet_ = false;
  LPFNDEFERREDFILLIN rawFillIn_ = nullptr;
  UINT mismatchIndex_ = 0;
  HRESULT failure_ = E_FAIL;
  std::vector<VARIANT> items_;
};

/* The text of a wide string, for comparisons and messages. */
std::u16string Text(const OLECHAR* text);
/* UTF-8 of a wide string, for test messages. */
std::string Utf8(const std::u16string& text);

}  // namespace actest

#endif /* QV_AUTOCALL_TESTING_RECORDER_H */
