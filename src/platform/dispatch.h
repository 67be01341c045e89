/*
** The dispatch helper for object implementers on the portable layer: a
** table of members behind IDispatch, argument fetch with coercion, results,
** automation exceptions, and a ready IEnumVARIANT. POSIX builds only.
*/
#ifndef QV_PLATFORM_DISPATCH_H
#define QV_PLATFORM_DISPATCH_H

#include <atomic>

#include "platform/ole.h"

namespace plat {

class DispatchObject;

/*
** One invocation as a member's handler sees it. Positional arguments are
** numbered in call order (0 = the first one written by the caller); the
** value of a property put is not among them and is read with PutValue.
** Argument errors are reported the way IDispatch::Invoke reports them: the
** index stored in *argErr is the argument's position in rgvarg.
*/
class DispCall {
 public:
  WORD flags = 0; /* as given to Invoke */
  WORD kind = 0;  /* the one DISPATCH_* kind chosen for this member */
  DISPPARAMS* params = nullptr;
  VARIANT* result = nullptr;      /* may be null */
  EXCEPINFO* excepInfo = nullptr; /* may be null */
  UINT* argErr = nullptr;         /* may be null */

  bool IsPut() const { return (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0; }
  bool IsGet() const { return kind == DISPATCH_PROPERTYGET; }

  /* Positional argument count (the put value excluded). */
  UINT ArgCount() const;
  /* DISP_E_BADPARAMCOUNT unless minCount <= ArgCount() <= maxCount. */
  HRESULT ExpectArgs(UINT minCount, UINT maxCount) const;

  /* A copy of argument i coerced to vt (VariantChangeType, by-reference
     arguments followed) into *out, which the caller clears. A missing or
     omitted argument gives DISP_E_PARAMNOTFOUND, a value that does not
     convert the coercion's failure (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW),
     both with *argErr set to the argument's index in rgvarg; an argument
     the caller did not pass at all has no such index and leaves *argErr
     alone. An omitted argument is a VT_ERROR of DISP_E_PARAMNOTFOUND. */
  HRESULT Arg(UINT i, VARTYPE vt, VARIANT* out) const;
  /* True when argument i was passed and not omitted (optional arguments). */
  bool HasArg(UINT i) const;
  HRESULT ArgBstr(UINT i, BSTR* out) const; /* caller frees */
  HRESULT ArgLong(UINT i, LONG* out) const;
  HRESULT ArgBool(UINT i, bool* out) const;
  HRESULT ArgDispatch(UINT i, IDispatch** out) const; /* one reference, may be null */

  /* The value of a property put, with the same rules (index 0). */
  HRESULT PutValue(VARTYPE vt, VARIANT* out) const;
  HRESULT PutBstr(BSTR* out) const;
  HRESULT PutLong(LONG* out) const;
  HRESULT PutBool(bool* out) const;

  /* Store a result when the caller asked for one; S_OK. */
  HRESULT ReturnBstr(const OLECHAR* text) const; /* copied; null gives a null BSTR */
  HRESULT ReturnBstrOwned(BSTR text) const;      /* ownership passes (freed when no result) */
  HRESULT ReturnLong(LONG value) const;
  HRESULT ReturnBool(bool value) const;
  HRESULT ReturnDispatch(IDispatch* object) const;   /* AddRef'ed; null is an empty object */
  HRESULT ReturnVariant(const VARIANT* value) const; /* VariantCopy */
  /* A new enumerator over copies of items, as the result of _NewEnum
     (VT_UNKNOWN); E_OUTOFMEMORY when it cannot be made. */
  HRESULT ReturnNewEnum(const VARIANT* items, ULONG count) const;

  /* Fails the invocation with DISP_E_EXCEPTION, the EXCEPINFO (when given)
     holding source, description, and wCode or scode. */
  HRESULT Raise(const OLECHAR* source, const OLECHAR* description, SCODE scode = E_FAIL) const;
  HRESULT RaiseCode(const OLECHAR* source, const OLECHAR* description, WORD wCode) const;
};

typedef HRESULT (*DispHandler)(DispatchObject* self, DispCall& call);

/* One member of the table. kinds holds the DISPATCH_* flags it serves. */
struct DispMember {
  const OLECHAR* name;
  DISPID id;
  WORD kinds;
  DispHandler handler;
};

/*
** IDispatch over a static member table. GetIDsOfNames looks names up without
** regard to case (DISP_E_UNKNOWNNAME, with DISPID_UNKNOWN for each name it
** cannot resolve and the DISPIDs of those it can); Invoke finds the member
** by DISPID and the kind of access (DISP_E_MEMBERNOTFOUND), checks named
** arguments (only DISPID_PROPERTYPUT, only on a put) and calls the handler.
** Both look-ups take constant time: the first object made on a table builds
** an index of its names and DISPIDs that every later object shares, so a
** table must stay alive and unchanged for the rest of the process. Where a
** name (in any case) or a DISPID stands twice, the first member wins.
** Reference counts are atomic. A new object holds one reference, its
** creator's; it deletes itself when the count reaches zero, so it must be
** made with new. Objects without type information: GetTypeInfoCount is 0.
*/
class DispatchObject : public IDispatch {
 public:
  DispatchObject(const DispMember* members, UINT count);
  DispatchObject(const DispatchObject&) = delete;
  DispatchObject& operator=(const DispatchObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  /* Current reference count (tests). */
  ULONG RefCount() const { return refs_.load(); }

 protected:
  virtual ~DispatchObject();
  /* Further interfaces of a derived class; E_NOINTERFACE by default. */
  virtual HRESULT QueryExtra(REFIID riid, void** ppv);

 private:
  struct Index;
  static const Index* IndexOf(const DispMember* members, UINT count);
  const DispMember* FindName(const OLECHAR* name) const;
  const DispMember* FindId(DISPID id) const;

  const DispMember* members_;
  UINT count_;
  const Index* index_; /* null: look-ups scan the table */
  std::atomic<ULONG> refs_{1};
};

/* A new enumerator over copies of items (VariantCopy), one reference. */
HRESULT CreateEnumVariant(const VARIANT* items, ULONG count, IEnumVARIANT** out);

}  // namespace plat

#endif /* QV_PLATFORM_DISPATCH_H */
