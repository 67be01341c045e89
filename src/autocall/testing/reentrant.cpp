/*
** The server that calls the library from inside its Invoke (reentrant.h).
*/
#include "autocall/testing/reentrant.h"

#include <utility>

namespace actest {

// Runs a library call from inside another call's Invoke and notes its result, the thread's error
// record and the callback count at that moment, so a test can tell the inner failure from the
// outer one.
const plat::DispMember Reentrant::kMembers[1] = {
    {u"Reenter", 1, DISPATCH_METHOD, &Reentrant::Reenter},
};

Reentrant::Reentrant(std::function<HRESULT(IDispatch*)> innerCall, const int* callbacks)
    : plat::DispatchObject(kMembers, 1), innerCall_(std::move(innerCall)), callbacks_(callbacks) {}

HRESULT Reentrant::Reenter(plat::DispatchObject* self, plat::DispCall& call) {
  Reentrant* me = static_cast<Reentrant*>(self);
  IDispatch* inner = nullptr;
  HRESULT hr = call.ArgDispatch(0, &inner);
  if (FAILED(hr)) return hr;
  me->innerResult = me->innerCall_(inner);
  inner->Release();
  ErrorRecord* record = nullptr;
  dhGetErrorRecord(&record);
  me->completedInside = record != nullptr && record->completed;
  // These notes are taken before Raise, while the outer call is still under way.
  me->callbacksInside = *me->callbacks_;
  return call.Raise(u"Reentrant", u"outer failure");
}

}  // namespace actest
