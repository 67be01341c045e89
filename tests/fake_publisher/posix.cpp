/*
** The fake publisher on POSIX, linked into quorvane in place of the engine:
** "SBPublisher.Project" and "SBPublisher.Builder" on the layer's dispatch
** helper, registered with the layer's class registry, logging every call as
** protocol.h says.
*/
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/registry.h"
#include "protocol.h"
#include "quorvane/register.h"

namespace {

/* Log text is in the ANSI code page: UTF-8 that gives file names back byte
   for byte. */
constexpr UINT kLogCodePage = CP_ACP;

void Log(const std::string& line) {
  const char* path = getenv(fakepub::kLogVariable);
  if (path == nullptr) return;
  FILE* log = fopen(path, "a");
  if (log == nullptr) return;
  fprintf(log, "%s\n", line.c_str());
  fclose(log);
}

bool FailRequested(const std::string& what) {
  const char* fail = getenv(fakepub::kFailVariable);
  return fail != nullptr && what == fail;
}

IDispatch* g_project; /* the live project, to recognise it as an argument */

HRESULT Serve(plat::DispatchObject* self, plat::DispCall& call);

/* The layer's member table of one class, its names widened at start-up. */
struct MemberTable {
  std::vector<std::basic_string<OLECHAR>> names;
  std::vector<plat::DispMember> members;

  explicit MemberTable(const fakepub::Class& klass) {
    for (UINT n = 0; n < klass.count; ++n) names.push_back(fakepub::Widen(klass.members[n].name));
    for (UINT n = 0; n < klass.count; ++n) {
      bool put = fakepub::IsPutKind(klass.members[n].kind);
      WORD kind = put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
      members.push_back({names[n].c_str(), DISPID(n + 1), kind, Serve});
    }
  }
};
const MemberTable kTables[fakepub::kClassCount] = {MemberTable(fakepub::kClasses[0]),
                                                   MemberTable(fakepub::kClasses[1])};

class FakeObject : public plat::DispatchObject {
 public:
  explicit FakeObject(int klass)
      : plat::DispatchObject(kTables[klass].members.data(), fakepub::kClasses[klass].count),
        klass_(fakepub::kClasses[klass]) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                   UINT* argErr) override {
    current_ = id;
    return plat::DispatchObject::Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
  }

  const fakepub::Class& klass_;
  DISPID current_ = 0;

 protected:
  ~FakeObject() override {
    if (this == g_project) g_project = nullptr;
    Log(fakepub::ReleaseLine(klass_));
  }
};

/* Every member's handler: logs the call, then fails it when asked to. */
HRESULT Serve(plat::DispatchObject* self, plat::DispCall& call) {
  FakeObject* object = static_cast<FakeObject*>(self);
  const fakepub::Member& member = object->klass_.members[object->current_ - 1];
  std::string name = fakepub::CallName(object->klass_, member);
  std::string args;
  if (!fakepub::DescribeArgs(call.params, member.kind, g_project, kLogCodePage, &args)) {
    Log(name + fakepub::kWrongTypeSuffix);
    return DISP_E_TYPEMISMATCH;
  }
  if (FailRequested(name)) {
    Log(name + args + fakepub::kFailedSuffix);
    return call.Raise(fakepub::Widen(fakepub::kFailSource).c_str(),
                      fakepub::Widen(fakepub::kFailDescription).c_str());
  }
  Log(name + args);
  return S_OK;
}

/* Creates one object of class klass unless its creation is to fail. */
HRESULT Create(int klass, REFIID riid, void** ppv) {
  const fakepub::Class& c = fakepub::kClasses[klass];
  if (FailRequested(fakepub::CreateFailName(c))) {
    Log(fakepub::CreateLine(c) + fakepub::kFailedSuffix);
    *ppv = nullptr;
    return E_FAIL;
  }
  FakeObject* object = new FakeObject(klass);
  Log(fakepub::CreateLine(c));
  HRESULT hr = object->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr) && klass == fakepub::kProject) g_project = object;
  object->Release();
  return hr;
}

HRESULT CreateProject(REFIID riid, void** ppv) { return Create(fakepub::kProject, riid, ppv); }
HRESULT CreateBuilder(REFIID riid, void** ppv) { return Create(fakepub::kBuilder, riid, ppv); }

}  // namespace

HRESULT quorvane_register_classes(void) {
  Log(fakepub::kRegisterLine);
  const fakepub::Class& project = fakepub::kClasses[fakepub::kProject];
  const fakepub::Class& builder = fakepub::kClasses[fakepub::kBuilder];
  HRESULT hr = PlatRegisterClass(project.clsid, fakepub::Widen(project.progId).c_str(),
                                 CLSCTX_INPROC_SERVER, CreateProject);
  if (SUCCEEDED(hr)) {
    hr = PlatRegisterClass(builder.clsid, fakepub::Widen(builder.progId).c_str(),
                           CLSCTX_INPROC_SERVER, CreateBuilder);
  }
  return hr;
}

void quorvane_unregister_classes(void) {
  PlatUnregisterClass(fakepub::kClasses[fakepub::kProject].clsid);
  PlatUnregisterClass(fakepub::kClasses[fakepub::kBuilder].clsid);
}
