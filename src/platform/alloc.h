/*
** The layer's one allocation path (BSTRs, heap, task memory), so that tests
** can make the Nth allocation fail (platform/testhooks.h).
*/
#ifndef QV_PLATFORM_ALLOC_H
#define QV_PLATFORM_ALLOC_H

#include <stddef.h>

namespace plat {

/* malloc-like; null when the allocation fails or a test made it fail. */
void* Alloc(size_t bytes);
/* As Alloc, zero-filled. */
void* AllocZero(size_t bytes);
/* free-like; null is ignored. */
void Free(void* block);

}  // namespace plat

#endif /* QV_PLATFORM_ALLOC_H */
