/*
** A plain C11 program against autocall.h and the Windows names of COM: an
** automation server written in C with its own vtables, driven through the
** library (puts, gets, a member walk, object results, enumeration), and
** every object it hands out released from C. The same source builds on
** Windows. Exits 0 on success.
*/
#define COBJMACROS   /* IDispatch_Release(p) and the other call macros */
#define CONST_VTABLE /* vtables are const on Windows too */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "autocall/autocall.h"

/* The fixed text before and after the system's own message. The %s is literal here: the report
   quotes the call string unformatted, and both texts are compared as plain bytes. */
static const char kHead[] =
    "Member:   .AddSourceFile(%s)\r\nFunction: CallMethod\r\nError In: InvokeV\r\nError:    ";
static const char kTail[] = "\r\nCode:     80070057\r\nSource:   Application";

/* Raised by CHECK and turned into the exit code by main. Its address also serves as a non-null
   filler for error record pointers. */
static int g_failures;
static int g_callbacks;
/* NewNode and NewNodeEnum raise it, and the last Release of either object lowers it, so a lost or
   surplus reference shows as a nonzero count at the end of main. */
static int g_live; /* server objects not yet freed */

/* Evaluates cond exactly once, which matters because many conditions make the call or release
   under test. A failure is counted and the function carries on, so later checks still run. */
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (!(cond)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      g_failures++;                                                            \
    }                                                                          \
  } while (0)

/* Compares wide text with a narrow literal, unit by unit. A NULL a equals nothing, not even "".
   The cast through unsigned char keeps a byte above 127 from being sign-extended before it is
   widened. */
static int SameText(LPCWSTR a, const char* b) {
  if (a == NULL) return 0;
  for (; *a != 0 && *b != 0; a++, b++) {
    if (*a != (OLECHAR)(unsigned char)*b) return 0;
  }
  /* Both texts must end together: "ab" against "abc" stops with b at 'c' and gives 0. */
  return *a == 0 && *b == 0;
}

/* ASCII case-insensitive comparison of a member name with b. */
static int SameName(LPCOLESTR a, const char* b) {
  for (; *a != 0 && *b != 0; a++, b++) {
    /* Adding 32 turns 'A' (65) into 'a' (97); characters outside A to Z pass unchanged. */
    OLECHAR x = *a >= 'A' && *a <= 'Z' ? (OLECHAR)(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? (char)(*b + 32) : *b;
    if (x != (OLECHAR)y) return 0;
  }
  return *a == 0 && *b == 0;
}

/* Counts a failure only once its record is complete, so the single refused call in
   CheckErrorRecord must add exactly one. */
static void CountCallback(ErrorRecord* record) {
  if (record != NULL && record->completed) g_callbacks++;
}

/* ---- the server: a Node with a Title and child Nodes ------------------ */

#define MAX_CHILDREN 8
/* The server's own ids are positive, which keeps them apart from the reserved zero and negative
   DISPIDs such as DISPID_NEWENUM. */
enum { DISPID_TITLE = 1, DISPID_ADD = 2, DISPID_COUNT = 3, DISPID_ITEM = 4 };

/* Lives while refs is above 0 and owns its title. Only children[0] to children[count - 1] are in
   use, and count never goes down while the node lives. */
typedef struct Node {
  IDispatch iface; /* first: a Node* is its IDispatch* */
  LONG refs;
  BSTR title;
  int count;
  struct Node* children[MAX_CHILDREN]; /* one reference each */
} Node;

/* A cursor over the live node, not a snapshot: a child added during the enumeration is still
   delivered. next runs from 0 to node->count. */
typedef struct NodeEnum {
  IEnumVARIANT iface;
  LONG refs;
  Node* node; /* one reference */
  int next;
} NodeEnum;

static Node* NewNode(const OLECHAR* title);
static NodeEnum* NewNodeEnum(Node* node, int next);

/* Hands out the same pointer for both interfaces, with a reference the caller must release. Any
   other interface id gets a null pointer and E_NOINTERFACE. */
static HRESULT STDMETHODCALLTYPE Node_QueryInterface(IDispatch* This, REFIID riid, void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IDispatch)) {
    *ppv = This;
    IDispatch_AddRef(This);
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

/* A plain increment, not an interlocked one, so a node must stay on one thread. */
static ULONG STDMETHODCALLTYPE Node_AddRef(IDispatch* This) { return (ULONG)++((Node*)This)->refs; }

/* Dropping the last reference also drops the node's reference on each child. A child someone else
   still holds outlives its parent; the others are freed in turn. */
static ULONG STDMETHODCALLTYPE Node_Release(IDispatch* This) {
  Node* node = (Node*)This;
  /* Kept in a local because node may be freed before the count is returned. */
  LONG left = --node->refs;
  if (left == 0) {
    for (int i = 0; i < node->count; i++) IDispatch_Release(&node->children[i]->iface);
    SysFreeString(node->title);
    free(node);
    g_live--;
  }
  return (ULONG)left;
}

/* Reporting zero type infos tells callers to resolve members through GetIDsOfNames. */
static HRESULT STDMETHODCALLTYPE Node_GetTypeInfoCount(IDispatch* This, UINT* count) {
  (void)This;
  if (count == NULL) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE Node_GetTypeInfo(IDispatch* This, UINT index, LCID lcid,
                                                  ITypeInfo** info) {
  (void)This, (void)index, (void)lcid;
  if (info != NULL) *info = NULL;
  return E_NOTIMPL;
}

/* Resolves one member name without regard to ASCII case. The ids it returns are the ones
   Node_Invoke switches on. */
static HRESULT STDMETHODCALLTYPE Node_GetIDsOfNames(IDispatch* This, REFIID riid, LPOLESTR* names,
                                                    UINT count, LCID lcid, DISPID* ids) {
  static const struct {
    const char* name;
    DISPID id;
  } kMembers[] = {{"Title", DISPID_TITLE},
                  {"Add", DISPID_ADD},
                  {"Count", DISPID_COUNT},
                  {"Item", DISPID_ITEM},
                  {"_NewEnum", DISPID_NEWENUM}};
  (void)This, (void)riid, (void)lcid;
  /* More than one name would mean named arguments, which this server does not have. */
  if (count != 1) return E_INVALIDARG;
  for (size_t i = 0; i < sizeof kMembers / sizeof kMembers[0]; i++) {
    if (SameName(names[0], kMembers[i].name)) {
      ids[0] = kMembers[i].id;
      return S_OK;
    }
  }
  ids[0] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}

/* Positional argument i (0 = the first one the caller wrote) as vt. */
static HRESULT NodeArg(DISPPARAMS* params, UINT i, VARTYPE vt, VARIANT* out, UINT* argErr) {
  /* In rgvarg the named arguments come first and the positional ones follow in reverse order. With
     cArgs 2 and none named, argument 0 is at index 1 and argument 1 at index 0. */
  UINT positional = params->cArgs - params->cNamedArgs;
  if (i >= positional) return DISP_E_BADPARAMCOUNT;
  UINT index = params->cArgs - 1 - i;
  VariantInit(out);
  /* Converts into out and leaves the caller's variant alone. After a VT_BSTR conversion the string
     in out belongs to the caller of NodeArg, who must clear it or take it over. */
  HRESULT hr = VariantChangeType(out, &params->rgvarg[index], 0, vt);
  if (FAILED(hr) && argErr != NULL) *argErr = index;
  return hr;
}

/* Gives result its own reference, on top of the parent's. With no result to fill, no reference is
   added, so nothing leaks. Node_Invoke and NodeEnum_Next both hand children out through it. */
static HRESULT NodeReturnChild(Node* child, VARIANT* result) {
  if (result == NULL) return S_OK;
  result->vt = VT_DISPATCH;
  result->pdispVal = &child->iface;
  IDispatch_AddRef(&child->iface);
  return S_OK;
}

/* Picks the member by id, then checks that flags allow that kind of access. Failures come back as
   plain HRESULTs; excepInfo is not filled. */
static HRESULT STDMETHODCALLTYPE Node_Invoke(IDispatch* This, DISPID id, REFIID riid, LCID lcid,
                                             WORD flags, DISPPARAMS* params, VARIANT* result,
                                             EXCEPINFO* excepInfo, UINT* argErr) {
  Node* node = (Node*)This;
  /* A caller may set both bits when it cannot tell a method from a property read, so either one is
     enough. */
  const WORD reading = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
  VARIANT arg;
  HRESULT hr;
  (void)riid, (void)lcid, (void)excepInfo;
  if (params == NULL) return E_INVALIDARG;
  /* Done before any refusal, so a failed call leaves an empty result and not stale contents. */
  if (result != NULL) VariantInit(result);
  switch (id) {
    case DISPID_TITLE:
      if (flags & DISPATCH_PROPERTYPUT) {
        /* A property put carries its new value as a single argument named DISPID_PROPERTYPUT. */
        if (params->cArgs != 1 || params->cNamedArgs != 1 ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
          return DISP_E_BADPARAMCOUNT;
        }
        VariantInit(&arg);
        /* Converted before the old title is freed, so a value that cannot become text leaves the
           title as it was. */
        hr = VariantChangeType(&arg, &params->rgvarg[0], 0, VT_BSTR);
        if (FAILED(hr)) return hr;
        SysFreeString(node->title);
        node->title = arg.bstrVal; /* taken over from arg */
        return S_OK;
      }
      if (!(flags & reading)) return DISP_E_MEMBERNOTFOUND;
      if (result != NULL) {
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(node->title);
      }
      return S_OK;
    case DISPID_ADD: {
      if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
      /* Tested before the argument is converted, so there is nothing to clean up on this path. */
      if (node->count == MAX_CHILDREN) return E_OUTOFMEMORY;
      hr = NodeArg(params, 0, VT_BSTR, &arg, argErr);
      if (FAILED(hr)) return hr;
      Node* child = NewNode(arg.bstrVal);
      /* NewNode has made its own copy of the text, so the converted argument can go. */
      VariantClear(&arg);
      if (child == NULL) return E_OUTOFMEMORY;
      /* The reference from NewNode moves into the array, and NodeReturnChild adds one for the
         caller. A child returned by Add therefore has refs 2, and drops to 1 when the caller
         releases it. */
      node->children[node->count++] = child;
      return NodeReturnChild(child, result);
    }
    case DISPID_COUNT:
      if (!(flags & reading)) return DISP_E_MEMBERNOTFOUND;
      if (result != NULL) {
        result->vt = VT_I4;
        result->lVal = node->count;
      }
      return S_OK;
    case DISPID_ITEM:
      if (!(flags & reading)) return DISP_E_MEMBERNOTFOUND;
      hr = NodeArg(params, 0, VT_I4, &arg, argErr);
      if (FAILED(hr)) return hr;
      /* Indexes start at 1: Item(1) is children[0], and with two children Item(0) and Item(3) are
         refused. */
      if (arg.lVal < 1 || arg.lVal > node->count) return DISP_E_BADINDEX;
      return NodeReturnChild(node->children[arg.lVal - 1], result);
    case DISPID_NEWENUM: {
      if (!(flags & reading)) return DISP_E_MEMBERNOTFOUND;
      NodeEnum* e = NewNodeEnum(node, 0);
      if (e == NULL) return E_OUTOFMEMORY;
      if (result == NULL) {
        /* Without a result nobody would own the enumerator; releasing it frees it and returns its
           reference on the node. */
        IEnumVARIANT_Release(&e->iface);
        return S_OK;
      }
      result->vt = VT_UNKNOWN;
      result->punkVal = (IUnknown*)&e->iface; /* the new reference */
      return S_OK;
    }
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
}

static const IDispatchVtbl kNodeVtbl = {
    .QueryInterface = Node_QueryInterface,
    .AddRef = Node_AddRef,
    .Release = Node_Release,
    .GetTypeInfoCount = Node_GetTypeInfoCount,
    .GetTypeInfo = Node_GetTypeInfo,
    .GetIDsOfNames = Node_GetIDsOfNames,
    .Invoke = Node_Invoke,
};

/* The new node carries one reference, owned by the caller. calloc leaves count at 0 and the child
   slots null. */
static Node* NewNode(const OLECHAR* title) {
  Node* node = (Node*)calloc(1, sizeof *node);
  if (node == NULL) return NULL;
  node->iface.lpVtbl = &kNodeVtbl;
  node->refs = 1;
  node->title = SysAllocString(title);
  g_live++;
  return node;
}

/* ---- the enumerator over a Node's children ---------------------------- */

static HRESULT STDMETHODCALLTYPE NodeEnum_QueryInterface(IEnumVARIANT* This, REFIID riid,
                                                         void** ppv) {
  if (ppv == NULL) return E_POINTER;
  if (IsEqualIID(riid, &IID_IUnknown) || IsEqualIID(riid, &IID_IEnumVARIANT)) {
    *ppv = This;
    IEnumVARIANT_AddRef(This);
    return S_OK;
  }
  *ppv = NULL;
  return E_NOINTERFACE;
}

static ULONG STDMETHODCALLTYPE NodeEnum_AddRef(IEnumVARIANT* This) {
  return (ULONG)++((NodeEnum*)This)->refs;
}

/* The node's reference is given back only here, so the node cannot vanish under a live enumerator. */
static ULONG STDMETHODCALLTYPE NodeEnum_Release(IEnumVARIANT* This) {
  NodeEnum* e = (NodeEnum*)This;
  LONG left = --e->refs;
  if (left == 0) {
    IDispatch_Release(&e->node->iface);
    free(e);
    g_live--;
  }
  return (ULONG)left;
}

/* Delivers up to celt children, each with a reference the caller must release. With two children,
   next at 1 and celt 3, it fills one item, sets fetched to 1 and returns S_FALSE. */
static HRESULT STDMETHODCALLTYPE NodeEnum_Next(IEnumVARIANT* This, ULONG celt, VARIANT* items,
                                               ULONG* fetched) {
  NodeEnum* e = (NodeEnum*)This;
  ULONG n = 0;
  for (; n < celt && e->next < e->node->count; n++, e->next++) {
    VariantInit(&items[n]);
    NodeReturnChild(e->node->children[e->next], &items[n]);
  }
  if (fetched != NULL) *fetched = n;
  return n == celt ? S_OK : S_FALSE;
}

static HRESULT STDMETHODCALLTYPE NodeEnum_Skip(IEnumVARIANT* This, ULONG celt) {
  NodeEnum* e = (NodeEnum*)This;
  /* Never negative, because count only grows and next stops at it. With 2 left, skipping 3 moves
     to the end and returns S_FALSE. */
  int left = e->node->count - e->next;
  if ((ULONG)left < celt) {
    e->next = e->node->count;
    return S_FALSE;
  }
  e->next += (int)celt;
  return S_OK;
}

static HRESULT STDMETHODCALLTYPE NodeEnum_Reset(IEnumVARIANT* This) {
  ((NodeEnum*)This)->next = 0;
  return S_OK;
}

/* The copy starts at the same position but then moves on its own, and it holds its own reference
   on the node. */
static HRESULT STDMETHODCALLTYPE NodeEnum_Clone(IEnumVARIANT* This, IEnumVARIANT** out) {
  NodeEnum* e = (NodeEnum*)This;
  if (out == NULL) return E_POINTER;
  NodeEnum* copy = NewNodeEnum(e->node, e->next);
  *out = copy != NULL ? &copy->iface : NULL;
  return copy != NULL ? S_OK : E_OUTOFMEMORY;
}

static const IEnumVARIANTVtbl kNodeEnumVtbl = {
    .QueryInterface = NodeEnum_QueryInterface,
    .AddRef = NodeEnum_AddRef,
    .Release = NodeEnum_Release,
    .Next = NodeEnum_Next,
    .Skip = NodeEnum_Skip,
    .Reset = NodeEnum_Reset,
    .Clone = NodeEnum_Clone,
};

/* Returns an enumerator with one reference for the caller, starting at child index next, and takes
   a reference on node. */
static NodeEnum* NewNodeEnum(Node* node, int next) {
  NodeEnum* e = (NodeEnum*)calloc(1, sizeof *e);
  if (e == NULL) return NULL;
  e->iface.lpVtbl = &kNodeEnumVtbl;
  e->refs = 1;
  e->node = node;
  e->next = next;
  IDispatch_AddRef(&node->iface);
  g_live++;
  return e;
}

/* ---- the checks ------------------------------------------------------- */

/* The error record, the ANSI rendering and the callback, from C. */
static void CheckErrorRecord(void) {
  /* Starts as a non-null filler, so the check below proves that the library itself wrote NULL. */
  ErrorRecord* record = (ErrorRecord*)&g_failures;
  ErrorOptions options = {0};
  char text[512];
  BSTR bstr = NULL;

  CHECK(dhGetErrorRecord(&record) == S_OK && record == NULL);
  CHECK(dhFormatErrorA(NULL, text, sizeof text, TRUE) == S_OK);
  CHECK(strcmp(text, "No error information available.") == 0);

  options.errorCallback = CountCallback;
  CHECK(dhSetErrorOptions(&options) == S_OK);
  /* a variadic call from C, refused before any object is touched */
  CHECK(dhCallMethod(NULL, OLESTR(".AddSourceFile(%s)"), "ch1.html") == E_INVALIDARG);
  CHECK(g_callbacks == 1);
  CHECK(dhGetErrorRecord(&record) == S_OK && record != NULL);
  CHECK(record->hresult == E_INVALIDARG && record->completed);
  CHECK(SameText(record->outerFunction, "CallMethod"));
  CHECK(SameText(record->failingFunction, "InvokeV"));
  CHECK(dhFormatErrorA(NULL, text, sizeof text, TRUE) == S_OK);
  /* the system's text for the code differs between systems: compare around it */
  CHECK(strncmp(text, kHead, strlen(kHead)) == 0);
  /* The length is tested first, since a text shorter than kTail would put the comparison's start
     before the buffer. */
  CHECK(strlen(text) > strlen(kTail) && strcmp(text + strlen(text) - strlen(kTail), kTail) == 0);
  CHECK(strstr(text, "\r\n\r\n") == NULL); /* the text's own line break is gone */
  /* Takes the callback out again, so the failures provoked later in CheckServer do not reach it. */
  options.errorCallback = NULL;
  CHECK(dhSetErrorOptions(&options) == S_OK);

  CHECK(dhAnsiToBstr("abc", &bstr) == S_OK && bstr != NULL);
  CHECK(SameText(bstr, "abc"));
  SysFreeString(bstr);
}

/* Reads member (one %d argument) of object as ANSI text and compares it. */
static int TextIs(IDispatch* object, LPCOLESTR member, int index, const char* expected) {
  char* text = NULL;
  /* index is passed even when member has no %d; a surplus variadic argument is simply not read.
     The && order keeps strcmp away from a NULL text. */
  int same = dhGetValue(OLESTR("%s"), &text, object, member, index) == S_OK && text != NULL &&
             strcmp(text, expected) == 0;
  SysFreeString((BSTR)text);
  return same;
}

/* Puts, gets, the member walk and object results on a C server. */
static void CheckServer(Node* root) {
  IDispatch* object = &root->iface;
  IDispatch* child = NULL;
  IUnknown* unknown = NULL;
  ErrorRecord* record = NULL;
  LONG count = -1;

  CHECK(dhPutValue(object, OLESTR(".Title = %s"), "root") == S_OK);
  CHECK(TextIs(object, OLESTR(".Title"), 0, "root"));
  CHECK(dhCallMethod(object, OLESTR(".Add(%s)"), "first") == S_OK);

  /* an object result, released through the macro */
  CHECK(dhGetValue(OLESTR("%o"), &child, object, OLESTR(".Add(%S)"), OLESTR("second")) == S_OK);
  CHECK(child != NULL && child != object);
  CHECK(TextIs(child, OLESTR(".Title"), 0, "second"));
  CHECK(IDispatch_Release(child) == 1); /* the parent keeps its own */

  /* the member walk: every segment but the last yields an object */
  CHECK(dhPutValue(object, OLESTR(".Item(%d).Title = %s"), 1, "First") == S_OK);
  CHECK(TextIs(object, OLESTR(".Item(%d).Title"), 1, "First"));
  CHECK(dhGetValue(OLESTR("%d"), &count, object, OLESTR(".Count")) == S_OK && count == 2);

  /* an object result, released through lpVtbl */
  child = NULL;
  CHECK(dhGetValue(OLESTR("%o"), &child, object, OLESTR(".Item(%d)"), 2) == S_OK);
  /* The same vtable address shows that the caller got the server's own interface pointer, not a
     wrapper. */
  CHECK(child != NULL && child->lpVtbl == &kNodeVtbl);
  CHECK(child->lpVtbl->Release(child) == 1);

  /* a %O result through the macros of IUnknown */
  CHECK(dhGetValue(OLESTR("%O"), &unknown, object, OLESTR(".Item(%d)"), 1) == S_OK);
  CHECK(unknown != NULL &&
        IUnknown_QueryInterface(unknown, &IID_IDispatch, (void**)&child) == S_OK);
  CHECK(child == &root->children[0]->iface);
  /* Three references exist here: the parent's, unknown's and the one from QueryInterface. The two
     releases therefore return 2 and then 1. */
  CHECK(IDispatch_Release(child) == 2 && IUnknown_Release(unknown) == 1);

  /* the server's refusals arrive as the library's failures */
  CHECK(dhGetValue(OLESTR("%d"), &count, object, OLESTR(".Item(%d).Count"), 9) == DISP_E_BADINDEX);
  CHECK(dhGetValue(OLESTR("%d"), &count, object, OLESTR(".Missing")) == DISP_E_UNKNOWNNAME);
  CHECK(dhGetErrorRecord(&record) == S_OK && record != NULL &&
        SameText(record->memberName, "Missing"));
  /* Title yields a string, which cannot be delivered as an object. */
  CHECK(dhGetValue(OLESTR("%o"), &child, object, OLESTR(".Title")) == DISP_E_TYPEMISMATCH);
  dhClearErrorRecord();
}

/* Enumeration with dhEnumNextObject, each element released in C. */
static void CheckEnumeration(Node* root) {
  static const char* const kTitles[] = {"First", "second"};
  IEnumVARIANT* enumerator = NULL;
  IDispatch* item = NULL;
  int seen = 0;
  HRESULT hr;

  /* A NULL member enumerates the object itself, through its _NewEnum. */
  CHECK(dhEnumBegin(&enumerator, &root->iface, NULL) == S_OK && enumerator != NULL);
  while ((hr = dhEnumNextObject(enumerator, &item)) == S_OK) {
    /* seen < 2 comes first so that an extra element fails the check without reading past kTitles. */
    CHECK(seen < 2 && TextIs(item, OLESTR(".Title"), 0, kTitles[seen]));
    IDispatch_Release(item);
    seen++;
  }
  /* S_FALSE is the normal end; an error code would also leave the loop, so hr is checked along
     with the count. */
  CHECK(hr == S_FALSE && seen == 2);
  CHECK(IEnumVARIANT_Reset(enumerator) == S_OK);
  CHECK(dhEnumNextObject(enumerator, &item) == S_OK && item != NULL);
  item->lpVtbl->Release(item);
  /* A count of 0 shows that this was the last reference and the library holds none of its own. */
  CHECK(IEnumVARIANT_Release(enumerator) == 0);

  /* the enumerator of a collection reached through a call string */
  CHECK(dhEnumBegin(&enumerator, &root->iface, OLESTR(".Item(%d)"), 1) == S_OK);
  CHECK(dhEnumNextObject(enumerator, &item) == S_FALSE); /* "First" has no children */
  enumerator->lpVtbl->Release(enumerator);
}

/* The order matters: CheckErrorRecord expects no earlier failure on record, and CheckEnumeration
   needs the children that CheckServer adds to root. */
int main(void) {
  Node* root;

  CHECK(dhStartup(TRUE, FALSE) == S_OK);
  CheckErrorRecord();

  root = NewNode(OLESTR(""));
  CHECK(root != NULL);
  if (root != NULL) {
    CheckServer(root);
    CheckEnumeration(root);
    CHECK(root->refs == 1); /* the library kept no reference */
    CHECK(IDispatch_Release(&root->iface) == 0);
  }
  CHECK(g_live == 0); /* every object handed out came back */

  dhShutdown(TRUE);
  {
    /* A non-null filler again, to show that no error record is left after dhShutdown. */
    ErrorRecord* record = (ErrorRecord*)&g_failures;
    CHECK(dhGetErrorRecord(&record) == S_OK && record == NULL);
  }
  if (g_failures != 0) fprintf(stderr, "%d checks failed\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
