/*
** The one place where the engine's automation entry points stop
** exceptions: an allocation that throws std::bad_alloc (a std::string
** grown anywhere in a build) or any other exception never crosses
** IDispatch::Invoke, IPersistFile or IClassFactory, which are C calls.
*/
#ifndef QV_PUBLISHER_ENTRY_H
#define QV_PUBLISHER_ENTRY_H

#include <string>

#include "platform/dispatch.h"
#include "publisher/support/status.h"

namespace pub {

/* The description of a call that ran out of memory where no sentence of
   its own could be made. */
extern const OLECHAR kOutOfMemoryDescription[];

/*
** Runs body, an entry point's work returning an HRESULT, and turns an
** exception out of it into E_OUTOFMEMORY: for the entry points without
** an EXCEPINFO (IPersistFile, the class factories' creation).
*/
template <class Body>
HRESULT Shielded(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

/*
** IDispatch over a member table whose handlers may throw: Invoke runs the
** handler shielded, and an exception out of it fails the call as a failed
** Build does, DISP_E_EXCEPTION with the EXCEPINFO's source the class's
** ProgID, its scode E_OUTOFMEMORY and kOutOfMemoryDescription. Every
** automation class of the engine derives from it.
*/
class EngineObject : public plat::DispatchObject {
 public:
  EngineObject(const OLECHAR* source, const plat::DispMember* members, UINT count)
      : DispatchObject(members, count), source_(source) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

 private:
  const OLECHAR* source_;
};

/*
** Fails call with status (not ok) as the engine's exception from source:
** DISP_E_EXCEPTION, the description status's sentence, the scode
** E_OUTOFMEMORY for Failure::kOutOfMemory and E_FAIL otherwise.
*/
HRESULT RaiseStatus(const plat::DispCall& call, const OLECHAR* source, const Status& status);

}  // namespace pub

#endif /* QV_PUBLISHER_ENTRY_H */
