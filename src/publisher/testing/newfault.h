/*
** Allocation fault injection for operator new, in a test program that
** links newfault.cpp (it replaces the global operator new and delete of
** the whole program): FailNew(n) makes the n-th allocation from now on
** throw std::bad_alloc (0 the next one), and with repeat every one after
** it too, as the layer's PlatFailAllocation does for its own allocations.
*/
#ifndef QV_PUBLISHER_TESTING_NEWFAULT_H
#define QV_PUBLISHER_TESTING_NEWFAULT_H

namespace pubtest {

void FailNew(long n, bool repeat = false);
/* No failure planned; allocations succeed again. */
void StopFailingNew();
/* The allocations counted since the last FailNew, StopFailingNew or
   ResetNewCount, and whether one was refused. */
long NewCount();
void ResetNewCount();
bool NewFailed();

}  // namespace pubtest

#endif /* QV_PUBLISHER_TESTING_NEWFAULT_H */
