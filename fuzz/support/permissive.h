/*
** A permissive automation object for the fuzz targets: it answers every
** member name, checks what the library hands to IDispatch::Invoke, and
** behaves by the first letter of the name so that every path is reachable.
*/
#ifndef QV_FUZZ_SUPPORT_PERMISSIVE_H
#define QV_FUZZ_SUPPORT_PERMISSIVE_H

#include <string>
#include <vector>

#include "platform/dispatch.h"

namespace qvfuzz {

/*
** Members by the first letter of their name (either case):
**   n  returns an empty object      i  returns the VT_I4 7
**   s  returns the name as a BSTR    e  returns nothing (VT_EMPTY)
**   x  raises an automation exception whose texts repeat the name
**   m  fails with DISP_E_TYPEMISMATCH on its first argument
**   f  fails with DISP_E_MEMBERNOTFOUND
**   q  is unknown: GetIDsOfNames fails with DISP_E_UNKNOWNNAME
**   anything else (and the empty name) returns a new object of its own,
**   so that member paths can be walked and every reference the walk
**   takes can be counted; every member the build script uses succeeds.
** DISPID_VALUE gives the text "value" (objects coerced to scalars).
** Every argument is read in full and coerced to a string, so that a bad
** VARIANT shows under the sanitizers. A call that breaks the IDispatch
** contract (named arguments on a call that is no put, a wrong named
** DISPID) aborts the process: that is a fault of the caller.
*/
class Permissive : public plat::DispatchObject {
 public:
  static Permissive* New();
  /* Objects of this class alive in the process. */
  static long Live();

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  /* The string arguments of every invocation of the member "AddSourceFile",
     in call order (a null BSTR is recorded as "\uFFFF"). */
  const std::vector<std::u16string>& AddedSources() const { return added_; }

 protected:
  ~Permissive() override;

 private:
  Permissive();
  HRESULT Behave(const std::u16string& name, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr);

  std::vector<std::u16string> names_; /* DISPID n names names_[n - 1] */
  std::vector<std::u16string> added_;
};

/* Registers Permissive as the class behind "SBPublisher.Project" and
   "SBPublisher.Builder" (in-process), replacing whatever served them.
   Each object made records its own AddSourceFile calls; the last object
   made for the project's ProgID is handed out by LastProject() with one
   reference for the caller (null when none has been made). */
HRESULT RegisterPermissiveClasses(void);
Permissive* LastProject(void);
/* Withdraws the two classes and drops the last project (before exit, so
   that the registry's static storage is not destroyed holding them). */
void UnregisterPermissiveClasses(void);

}  // namespace qvfuzz

#endif /* QV_FUZZ_SUPPORT_PERMISSIVE_H */
