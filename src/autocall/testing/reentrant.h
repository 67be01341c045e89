/*
** A server that calls the library from inside its own Invoke, for the
** tests of nested calls: what the thread's error record says in there.
*/
#ifndef QV_AUTOCALL_TESTING_REENTRANT_H
#define QV_AUTOCALL_TESTING_REENTRANT_H

#include <functional>

#include "autocall/autocall.h"
#include "platform/dispatch.h"

namespace actest {

/* A server whose member Reenter(inner) makes a library call (innerCall,
   which fails) on inner from inside its Invoke, notes what it returned,
   whether the thread's record was completed then and how many error
   callbacks had run (*callbacks, the test's counter), and then raises an
   exception of its own ("outer failure"). */
class Reentrant : public plat::DispatchObject {
 public:
  Reentrant(std::function<HRESULT(IDispatch*)> innerCall, const int* callbacks);

  HRESULT innerResult = S_OK;
  bool completedInside = true;
  int callbacksInside = -1;

 private:
  static HRESULT Reenter(plat::DispatchObject* self, plat::DispCall& call);
  static const plat::DispMember kMembers[1];
  std::function<HRESULT(IDispatch*)> innerCall_;
  const int* callbacks_;
};

}  // namespace actest

#endif /* QV_AUTOCALL_TESTING_REENTRANT_H */
