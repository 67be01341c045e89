/*
** "SBPublisher.Builder": validates a project and writes its book, EPUB for
** the device targets and an Open eBook package on request, and the error
** log when the project asks for one.
*/
#include <memory>
#include <string>

#include "platform/dispatch.h"
#include "publisher/automation/classes.h"
#include "publisher/automation/entry.h"
#include "publisher/automation/project.h"
#include "publisher/automation/validate.h"
#include "publisher/write/errorlog.h"
#include "publisher/write/writers.h"

namespace pub {

static const OLECHAR kSource[] = u"SBPublisher.Builder";

/* What a member does after validating the project. */
enum class Step { kValidateOnly, kEpub, kOeb };

/* The member's name in the error log. */
static const char* StepName(Step step) {
  static const char* const kNames[] = {"ValidateManifest", "Build", "GenerateOEBFF"};
  return kNames[(int)step];
}

/*
** Argument i as one of our Project objects. Anything else (another
** object, no object, a value that is no object) fails the way IDispatch
** does: DISP_E_TYPEMISMATCH with *argErr the argument's index in rgvarg.
*/
static HRESULT ProjectArg(const plat::DispCall& call, UINT i, IPublisherProjectInternal** out) {
  *out = nullptr;
  IDispatch* object = nullptr;
  HRESULT hr = call.ArgDispatch(i, &object);
  if (FAILED(hr)) return hr;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IPublisherProjectInternal,
                                                         reinterpret_cast<void**>(out)))) {
    *out = nullptr;
    if (call.argErr != nullptr) *call.argErr = call.params->cArgs - 1 - i;
    hr = DISP_E_TYPEMISMATCH;
  }
  if (object != nullptr) object->Release();
  return hr;
}

/*
** Validates, then writes what step asks for. Build refuses BuildTarget 0:
** that target is the Open eBook package, which GenerateOEBFF writes; an
** EPUB written instead would not be what the project asks for.
** GenerateOEBFF always writes Open eBook, whatever BuildTarget says, since
** the member itself names the format.
*/
static Status RunStep(const Project& project, Step step, bool flat, BuildLog* log,
                      std::unique_ptr<StagedBook>* staged) {
  Status valid = Validate(project);
  if (!valid.ok()) return valid;
  switch (step) {
    case Step::kValidateOnly:
      return valid;
    case Step::kEpub:
      if (project.build_target == 0)
        return Status::Failed(
            "BuildTarget 0 is Open eBook output, which GenerateOEBFF writes; set BuildTarget "
            "to 1, 2 or 3 to build an EPUB book.");
      return StageEpub(project, log, staged);
    case Step::kOeb:
      return StageOeb(project, flat, log, staged);
  }
  return valid;
}

/*
** Runs step and puts its outcome in place: the book and, when the project
** asks for one, the error log. The log of a success is written (to a
** temporary file) before the book is switched in, so a log that cannot be
** written fails the build with the earlier book and log kept; a failure is
** logged when it can be.
*/
static Status RunAndLog(const Project& project, Step step, bool flat, BuildLog* log) {
  std::unique_ptr<StagedBook> staged;
  Status outcome = RunStep(project, step, flat, log, &staged);
  if (!WantsErrorLog(project)) return outcome.ok() && staged ? staged->Commit() : outcome;
  StagedLog staged_log;
  if (outcome.ok()) {
    Status logged = StageErrorLog(project, StepName(step), *log, outcome, &staged_log);
    if (!logged.ok()) return logged;
    if (staged) outcome = staged->Commit();
    if (outcome.ok()) return CommitErrorLog(&staged_log);
  }
  /* the failure stands whether or not its log could be written */
  (void)WriteErrorLog(project, StepName(step), *log, outcome);
  return outcome;
}

/* A member's whole work: its arguments, the step, the error log, and the
   failure as the engine's exception. */
static HRESULT Run(plat::DispCall& call, Step step) {
  UINT count = step == Step::kOeb ? 2 : 1;
  IPublisherProjectInternal* internal = nullptr;
  bool flat = false;
  HRESULT hr = call.ExpectArgs(count, count);
  if (SUCCEEDED(hr)) hr = ProjectArg(call, 0, &internal);
  if (SUCCEEDED(hr) && step == Step::kOeb) hr = call.ArgBool(1, &flat);
  if (FAILED(hr)) {
    if (internal != nullptr) internal->Release();
    return hr;
  }
  /* the reference is released however the run ends, a thrown
     std::bad_alloc included (EngineObject::Invoke catches it) */
  std::unique_ptr<IPublisherProjectInternal, void (*)(IPublisherProjectInternal*)> held(
      internal, [](IPublisherProjectInternal* p) { p->Release(); });
  BuildLog log;
  Status outcome = RunAndLog(*internal->ProjectData(), step, flat, &log);
  return outcome.ok() ? S_OK : RaiseStatus(call, kSource, outcome);
}

static HRESULT ValidateManifestHandler(plat::DispatchObject*, plat::DispCall& call) {
  return Run(call, Step::kValidateOnly);
}

static HRESULT BuildHandler(plat::DispatchObject*, plat::DispCall& call) {
  return Run(call, Step::kEpub);
}

static HRESULT GenerateOebffHandler(plat::DispatchObject*, plat::DispCall& call) {
  return Run(call, Step::kOeb);
}

static const plat::DispMember kBuilderMembers[] = {
    {u"ValidateManifest", 1, DISPATCH_METHOD, ValidateManifestHandler},
    {u"Build", 2, DISPATCH_METHOD, BuildHandler},
    {u"GenerateOEBFF", 3, DISPATCH_METHOD, GenerateOebffHandler},
};

/* The builder keeps no state of its own: everything is in the project. */
class BuilderObject final : public EngineObject {
 public:
  BuilderObject()
      : EngineObject(kSource, kBuilderMembers, sizeof kBuilderMembers / sizeof *kBuilderMembers) {}

 private:
  ~BuilderObject() override = default;
};

HRESULT CreateBuilderObject(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  return Shielded([&] {
    BuilderObject* object = new BuilderObject();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  });
}

}  // namespace pub
