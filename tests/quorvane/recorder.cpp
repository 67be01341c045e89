/*
** A recording publisher for the command-line tests: "SBPublisher.Project"
** and "SBPublisher.Builder" accept every member quorvane relies on and
** append each call to the log file named by QV_RECORDER_LOG.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/dispatch.h"
#include "platform/registry.h"
#include "quorvane/register.h"

/*
** QV_RECORDER_FAIL names one call to fail: "Project.Compress" fails that
** member with an automation exception, "create SBPublisher.Builder" fails
** the creation of that class with E_FAIL. Every log line is one event:
** "create Project", "Project.Zoom = 2", "Builder.Build(project)",
** "release Project" (the object's last release), with " -> failed" after
** a call failed on request and " -> wrong type" after an argument of the
** wrong kind.
*/

namespace {

/* What a member takes: a put value of one kind, or method arguments. */
enum ArgKind { kText, kLong, kBool, kNoArgs, kTextArg, kObjectArg, kObjectBoolArgs };

struct MemberSpec {
  const OLECHAR* name;
  ArgKind kind;
};

const MemberSpec kProjectSpecs[] = {
    {u"ClearAll", kNoArgs},
    {u"AddSourceFile", kTextArg},
    {u"Save", kTextArg},
    {u"AuthorFirstName", kText},
    {u"AuthorFileAs", kText},
    {u"BookTitle", kText},
    {u"Category", kText},
    {u"BookFileName", kText},
    {u"OutputDirectory", kText},
    {u"ErrorDirectory", kText},
    {u"ISBN", kText},
    {u"Publisher", kText},
    {u"PublishDate", kText},
    {u"Language", kText},
    {u"Zoom", kLong},
    {u"BuildTarget", kLong},
    {u"ErrorFeedback", kBool},
    {u"Compress", kBool},
    {u"UnderlineLinks", kBool},
    {u"ConvertToJPEG", kBool},
    {u"PreScaleImages", kBool},
    {u"KeepAnchors", kBool},
    {u"Encrypt", kBool},
    {u"RequireISBN", kBool},
};
const MemberSpec kBuilderSpecs[] = {
    {u"ValidateManifest", kObjectArg},
    {u"Build", kObjectArg},
    {u"GenerateOEBFF", kObjectBoolArgs},
};
constexpr UINT kProjectCount = sizeof kProjectSpecs / sizeof kProjectSpecs[0];
constexpr UINT kBuilderCount = sizeof kBuilderSpecs / sizeof kBuilderSpecs[0];

const CLSID kClsidProject = {
    0x6b1f0c21, 0x3d7a, 0x4e59, {0x9a, 0x11, 0x52, 0x0c, 0x7e, 0x41, 0xa0, 0x01}};
const CLSID kClsidBuilder = {
    0x6b1f0c21, 0x3d7a, 0x4e59, {0x9a, 0x11, 0x52, 0x0c, 0x7e, 0x41, 0xa0, 0x02}};

std::string Utf8(const OLECHAR* text) {
  if (text == nullptr) return "(null)";
  char buffer[4096];
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return n > 0 ? std::string(buffer) : std::string("(unconvertible)");
}

void Log(const std::string& line) {
  const char* path = getenv("QV_RECORDER_LOG");
  if (path == nullptr) return;
  FILE* log = fopen(path, "a");
  if (log == nullptr) return;
  fprintf(log, "%s\n", line.c_str());
  fclose(log);
}

bool FailRequested(const std::string& what) {
  const char* fail = getenv("QV_RECORDER_FAIL");
  return fail != nullptr && what == fail;
}

IDispatch* g_project; /* the live project, to recognise it as an argument */

class Recorder : public plat::DispatchObject {
 public:
  Recorder(const char* className, const MemberSpec* member_specs, const plat::DispMember* members,
           UINT count)
      : plat::DispatchObject(members, count), className_(className), member_specs_(member_specs) {}

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                   UINT* argErr) override {
    current_ = id;
    return plat::DispatchObject::Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
  }

  const char* className_;
  const MemberSpec* member_specs_;
  DISPID current_ = 0;

 protected:
  ~Recorder() override {
    if (this == g_project) g_project = nullptr;
    Log(std::string("release ") + className_);
  }
};

/* The raw VARIANT of method argument i (call order) or of the put value. */
const VARIANT* RawArg(const plat::DispCall& call, UINT i) {
  const DISPPARAMS* p = call.params;
  if (call.IsPut()) return p->cArgs > 0 ? &p->rgvarg[0] : nullptr;
  return i < p->cArgs ? &p->rgvarg[p->cArgs - 1 - i] : nullptr;
}

bool HasType(const plat::DispCall& call, UINT i, VARTYPE vt) {
  const VARIANT* v = RawArg(call, i);
  return v != nullptr && v->vt == vt;
}

std::string ObjectText(const VARIANT* v) {
  return v->pdispVal != nullptr && v->pdispVal == g_project ? "project" : "other object";
}

/* The logged form of the call's arguments; false when one has the wrong
   type or count for the member. */
bool DescribeArgs(const plat::DispCall& call, ArgKind kind, std::string* text) {
  UINT count = call.ArgCount();
  switch (kind) {
    case kText:
      if (!HasType(call, 0, VT_BSTR)) return false;
      *text = " = " + Utf8(RawArg(call, 0)->bstrVal);
      return true;
    case kLong:
      if (!HasType(call, 0, VT_I4)) return false;
      *text = " = " + std::to_string(RawArg(call, 0)->lVal);
      return true;
    case kBool:
      if (!HasType(call, 0, VT_BOOL)) return false;
      *text = RawArg(call, 0)->boolVal == VARIANT_TRUE ? " = true" : " = false";
      return RawArg(call, 0)->boolVal == VARIANT_TRUE || RawArg(call, 0)->boolVal == VARIANT_FALSE;
    case kNoArgs:
      *text = "()";
      return count == 0;
    case kTextArg:
      if (count != 1 || !HasType(call, 0, VT_BSTR)) return false;
      *text = "(" + Utf8(RawArg(call, 0)->bstrVal) + ")";
      return true;
    case kObjectArg:
      if (count != 1 || !HasType(call, 0, VT_DISPATCH)) return false;
      *text = "(" + ObjectText(RawArg(call, 0)) + ")";
      return true;
    case kObjectBoolArgs:
      if (count != 2 || !HasType(call, 0, VT_DISPATCH) || !HasType(call, 1, VT_BOOL)) return false;
      *text = "(" + ObjectText(RawArg(call, 0)) +
              (RawArg(call, 1)->boolVal == VARIANT_TRUE ? ", true)" : ", false)");
      return true;
  }
  return false;
}

/* Every member's handler: logs the call, then fails it when asked to. */
HRESULT Record(plat::DispatchObject* self, plat::DispCall& call) {
  Recorder* recorder = static_cast<Recorder*>(self);
  const MemberSpec& member_spec = recorder->member_specs_[recorder->current_ - 1];
  std::string member = std::string(recorder->className_) + "." + Utf8(member_spec.name);
  std::string args;
  if (!DescribeArgs(call, member_spec.kind, &args)) {
    Log(member + " -> wrong type");
    return DISP_E_TYPEMISMATCH;
  }
  if (FailRequested(member)) {
    Log(member + args + " -> failed");
    return call.Raise(u"Recorder", u"Failed on request.");
  }
  Log(member + args);
  return S_OK;
}

/* Member tables: DISPID n + 1 for member_spec n. */
template <UINT N>
struct MemberTable {
  plat::DispMember members[N];
  explicit MemberTable(const MemberSpec* member_specs) {
    for (UINT n = 0; n < N; ++n) {
      bool put = member_specs[n].kind == kText || member_specs[n].kind == kLong ||
                 member_specs[n].kind == kBool;
      members[n] = {member_specs[n].name, DISPID(n + 1),
                    WORD(put ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD), Record};
    }
  }
};
const MemberTable<kProjectCount> kProjectMembers(kProjectSpecs);
const MemberTable<kBuilderCount> kBuilderMembers(kBuilderSpecs);

/* Creates one object of a recording class unless its creation is to fail. */
HRESULT CreateRecorder(const char* progId, const char* className, const MemberSpec* member_specs,
                       const plat::DispMember* members, UINT count, REFIID riid, void** ppv) {
  if (FailRequested(std::string("create ") + progId)) {
    Log(std::string("create ") + className + " -> failed");
    *ppv = nullptr;
    return E_FAIL;
  }
  Recorder* object = new Recorder(className, member_specs, members, count);
  Log(std::string("create ") + className);
  HRESULT hr = object->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr) && strcmp(className, "Project") == 0) g_project = object;
  object->Release();
  return hr;
}

HRESULT CreateProject(REFIID riid, void** ppv) {
  return CreateRecorder("SBPublisher.Project", "Project", kProjectSpecs, kProjectMembers.members,
                        kProjectCount, riid, ppv);
}

HRESULT CreateBuilder(REFIID riid, void** ppv) {
  return CreateRecorder("SBPublisher.Builder", "Builder", kBuilderSpecs, kBuilderMembers.members,
                        kBuilderCount, riid, ppv);
}

}  // namespace

HRESULT quorvane_register_classes(void) {
  Log("register");
  HRESULT hr =
      PlatRegisterClass(kClsidProject, u"SBPublisher.Project", CLSCTX_INPROC_SERVER, CreateProject);
  if (SUCCEEDED(hr)) {
    hr = PlatRegisterClass(kClsidBuilder, u"SBPublisher.Builder", CLSCTX_INPROC_SERVER,
                           CreateBuilder);
  }
  return hr;
}

void quorvane_unregister_classes(void) {
  PlatUnregisterClass(kClsidProject);
  PlatUnregisterClass(kClsidBuilder);
}
