/*
** The language check every installed header makes first: C11 or C++11 or
** later (char16_t, static_assert, anonymous unions). An older compile
** stops at one #error; each header keeps its body behind QV_LANGUAGE_OK so
** that no cascade of errors follows it.
*/
#ifndef QV_PLATFORM_LANGCHECK_H
#define QV_PLATFORM_LANGCHECK_H

#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 201112L)
#error "the autocall headers need C11 or later (for example -std=c11)"
#elif defined(__cplusplus) && __cplusplus < 201103L && !defined(_MSC_VER)
#error "the autocall headers need C++11 or later (for example -std=c++11)"
#else
#define QV_LANGUAGE_OK 1
#endif

#endif /* QV_PLATFORM_LANGCHECK_H */
