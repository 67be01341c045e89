/*
** The engine's automation entry points shielded from exceptions
** (entry.h), and failures raised as the engine's exception.
*/
#include "publisher/automation/entry.h"

#include "publisher/automation/project.h"

namespace pub {

const OLECHAR kOutOfMemoryDescription[] =
    u"The engine ran out of memory; any earlier book is kept. Close other programs or build a "
    u"smaller book, then try again.";

HRESULT EngineObject::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                             DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                             UINT* puArgErr) {
  try {
    return DispatchObject::Invoke(dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                                  pExcepInfo, puArgErr);
  } catch (...) {
    /* the exception is filled from constant texts: no allocation but the
       layer's own BSTRs, which do not throw */
    plat::DispCall call;
    call.excepInfo = pExcepInfo;
    return call.Raise(source_, kOutOfMemoryDescription, E_OUTOFMEMORY);
  }
}

HRESULT RaiseStatus(const plat::DispCall& call, const OLECHAR* source, const Status& status) {
  return RaiseUtf8(call, source, status.message(),
                   status.what() == Failure::kOutOfMemory ? E_OUTOFMEMORY : E_FAIL);
}

}  // namespace pub
