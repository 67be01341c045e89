/*
** "SBPublisher.Project": the book's metadata, switches and sources behind
** IDispatch, a live SourceFiles collection, and IPersistFile over the
** project file so that a saved project opens again through CoGetObject.
*/
#include "publisher/automation/project.h"

#include <errno.h>

#include <new>
#include <vector>

#include "publisher/automation/classes.h"
#include "publisher/automation/entry.h"
#include "publisher/automation/projectfile.h"
#include "publisher/support/files.h"

namespace pub {

/* {f01f91e6-07d2-4dd0-ba6e-42f0492839de} */
const IID IID_IPublisherProjectInternal = {
    0xf01f91e6, 0x07d2, 0x4dd0, {0xba, 0x6e, 0x42, 0xf0, 0x49, 0x28, 0x39, 0xde}};

const OLECHAR kProjectFileExtension[] = u".sbproj";

static const OLECHAR kSource[] = u"SBPublisher.Project";

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

/* ---- text conversion ------------------------------------------------ */

/* UTF-16 to bytes of code page cp, refusing unpaired surrogates (but for
   the ANSI page's escapes of file-name bytes). */
static bool WideToBytes(UINT cp, const OLECHAR* text, UINT length, std::string* out) {
  out->clear();
  if (text == nullptr || length == 0) return true;
  int bytes = WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, text, (int)length, nullptr, 0, nullptr,
                                  nullptr);
  if (bytes <= 0) return false;
  out->resize((size_t)bytes);
  return WideCharToMultiByte(cp, WC_ERR_INVALID_CHARS, text, (int)length, out->data(), bytes,
                             nullptr, nullptr) == bytes;
}

/* Bytes of code page cp as a new BSTR; null when out of memory. */
static BSTR BytesToBstr(UINT cp, const std::string& bytes) {
  if (bytes.empty()) return SysAllocStringLen(u"", 0);
  int units = MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), nullptr, 0);
  if (units <= 0) return nullptr;
  BSTR out = SysAllocStringLen(nullptr, (UINT)units);
  if (out == nullptr) return nullptr;
  if (MultiByteToWideChar(cp, 0, bytes.data(), (int)bytes.size(), out, units) != units) {
    SysFreeString(out);
    return nullptr;
  }
  return out;
}

bool WideToUtf8(const OLECHAR* text, UINT length, std::string* out) {
  return WideToBytes(CP_UTF8, text, length, out);
}

/* The layer's ANSI page keeps file-name bytes that are not UTF-8 as the
   escapes U+DC80-U+DCFF, both ways. */
bool WideToFileName(const OLECHAR* text, UINT length, std::string* out) {
  return WideToBytes(CP_ACP, text, length, out);
}

BSTR FileNameToBstr(const std::string& name) { return BytesToBstr(CP_ACP, name); }

BSTR Utf8ToBstr(const std::string& text) { return BytesToBstr(CP_UTF8, text); }

HRESULT RaiseUtf8(const plat::DispCall& call, const OLECHAR* source, const std::string& description,
                  SCODE scode) {
  BSTR text = Utf8ToBstr(description);
  if (text == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = call.Raise(source, text, scode);
  SysFreeString(text);
  return hr;
}

/* A BSTR freed when it goes out of scope, also when the code between
   throws std::bad_alloc (a std::string grown while it is held). */
struct BstrHeld {
  BSTR text;
  explicit BstrHeld(BSTR t) : text(t) {}
  ~BstrHeld() { SysFreeString(text); }
  BstrHeld(const BstrHeld&) = delete;
  BstrHeld& operator=(const BstrHeld&) = delete;
};

/* A BSTR argument or put value as UTF-8, or for a path as the file
   name's bytes; raises when it is not Unicode. */
static HRESULT BstrToUtf8(const plat::DispCall& call, BSTR text, std::string* out,
                          bool path = false) {
  bool ok = path ? WideToFileName(text, SysStringLen(text), out)
                 : WideToUtf8(text, SysStringLen(text), out);
  if (ok) return S_OK;
  return RaiseUtf8(call, kSource,
                   "The text holds an unpaired surrogate and is not valid Unicode; correct it.");
}

/* ---- the object ----------------------------------------------------- */

class ProjectObject final : public EngineObject,
                            public IPersistFile,
                            public IPublisherProjectInternal {
 public:
  ProjectObject();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return EngineObject::QueryInterface(riid, ppv);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return EngineObject::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return EngineObject::Release(); }

  /* IPersistFile */
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
  HRESULT STDMETHODCALLTYPE IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) override;
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) override;
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override;

  Project* ProjectData() override { return &project_; }

  Project project_;
  std::string file_; /* the file last loaded or saved, "" for none */
  bool dirty_ = false;

 protected:
  HRESULT QueryExtra(REFIID riid, void** ppv) override;

 private:
  ~ProjectObject() override = default;
  /* IPersistFile's work, which Load, Save and GetCurFile run shielded */
  HRESULT LoadFile(LPCOLESTR pszFileName);
  HRESULT SaveFile(LPCOLESTR pszFileName, BOOL fRemember);
  HRESULT CurFile(LPOLESTR* ppszFileName);
};

static ProjectObject* Self(plat::DispatchObject* self) { return static_cast<ProjectObject*>(self); }

HRESULT ProjectObject::QueryExtra(REFIID riid, void** ppv) {
  if (riid == IID_IPersistFile || riid == IID_IPersist) {
    *ppv = static_cast<IPersistFile*>(this);
  } else if (riid == IID_IPublisherProjectInternal) {
    *ppv = static_cast<IPublisherProjectInternal*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

/* ---- properties ----------------------------------------------------- */

/* path: the value is a file or folder name, kept as the name's bytes. */
struct TextProperty {
  std::string Project::*field;
  bool path;
};
struct NumberProperty {
  int Project::*field;
  int low, high;
  const char* range; /* the sentence raised for a value out of range */
};
struct FlagProperty {
  bool Project::*field;
};

static const TextProperty kTexts[] = {
    {&Project::author_first_name, false}, {&Project::author_file_as, false},
    {&Project::book_title, false},        {&Project::category, false},
    {&Project::book_file_name, true},     {&Project::output_directory, true},
    {&Project::error_directory, true},    {&Project::isbn, false},
    {&Project::publisher, false},         {&Project::publish_date, false},
    {&Project::language, false},          {&Project::resource_folder, true},
    {&Project::cover_image, true}};

static const NumberProperty kNumbers[] = {
    {&Project::zoom, 0, 2, "Zoom must be 0 (small), 1 (large) or 2 (both)."},
    {&Project::build_target, 0, 3,
     "BuildTarget must be 0 (Open eBook), 1 (1200), 2 (1150) or 3 (1100)."}};

static const FlagProperty kFlags[] = {
    {&Project::error_feedback},  {&Project::compress},        {&Project::underline_links},
    {&Project::convert_to_jpeg}, {&Project::prescale_images}, {&Project::keep_anchors},
    {&Project::encrypt},         {&Project::require_isbn},    {&Project::generate_cover}};

template <int I>
static HRESULT TextHandler(plat::DispatchObject* self, plat::DispCall& call) {
  std::string& field = Self(self)->project_.*kTexts[I].field;
  HRESULT hr = call.ExpectArgs(0, 0);
  if (FAILED(hr)) return hr;
  const bool path = kTexts[I].path;
  if (call.IsGet()) {
    BSTR text = path ? FileNameToBstr(field) : Utf8ToBstr(field);
    return text != nullptr ? call.ReturnBstrOwned(text) : E_OUTOFMEMORY;
  }
  BSTR value = nullptr;
  std::string utf8;
  hr = call.PutBstr(&value);
  BstrHeld held(value);
  if (SUCCEEDED(hr)) hr = BstrToUtf8(call, value, &utf8, path);
  if (SUCCEEDED(hr)) {
    field = std::move(utf8);
    Self(self)->dirty_ = true;
  }
  return hr;
}

template <int I>
static HRESULT NumberHandler(plat::DispatchObject* self, plat::DispCall& call) {
  const NumberProperty& prop = kNumbers[I];
  int& field = Self(self)->project_.*prop.field;
  HRESULT hr = call.ExpectArgs(0, 0);
  if (FAILED(hr)) return hr;
  if (call.IsGet()) return call.ReturnLong(field);
  LONG value = 0;
  hr = call.PutLong(&value);
  if (FAILED(hr)) return hr;
  if (value < prop.low || value > prop.high) return RaiseUtf8(call, kSource, prop.range);
  field = (int)value;
  Self(self)->dirty_ = true;
  return S_OK;
}

template <int I>
static HRESULT FlagHandler(plat::DispatchObject* self, plat::DispCall& call) {
  bool& field = Self(self)->project_.*kFlags[I].field;
  HRESULT hr = call.ExpectArgs(0, 0);
  if (FAILED(hr)) return hr;
  if (call.IsGet()) return call.ReturnBool(field);
  bool value = false;
  hr = call.PutBool(&value);
  if (SUCCEEDED(hr)) {
    field = value;
    Self(self)->dirty_ = true;
  }
  return hr;
}

/* ---- the SourceFiles collection ------------------------------------- */

/*
** A live view of the project's sources: Count, Item(index) with indexes
** from 1 to Count (the default member), and _NewEnum over copies of the
** paths. It holds a reference to its project.
*/
class SourceFilesObject final : public EngineObject {
 public:
  explicit SourceFilesObject(ProjectObject* owner);
  const std::vector<std::string>& Sources() const { return owner_->project_.sources; }

 private:
  ~SourceFilesObject() override { owner_->Release(); }
  ProjectObject* owner_;
};

static const std::vector<std::string>& SourcesOf(plat::DispatchObject* self) {
  return static_cast<SourceFilesObject*>(self)->Sources();
}

static HRESULT CountHandler(plat::DispatchObject* self, plat::DispCall& call) {
  HRESULT hr = call.ExpectArgs(0, 0);
  return SUCCEEDED(hr) ? call.ReturnLong((LONG)SourcesOf(self).size()) : hr;
}

static HRESULT ItemHandler(plat::DispatchObject* self, plat::DispCall& call) {
  const std::vector<std::string>& sources = SourcesOf(self);
  LONG index = 0;
  HRESULT hr = call.ExpectArgs(1, 1);
  if (SUCCEEDED(hr)) hr = call.ArgLong(0, &index);
  if (FAILED(hr)) return hr;
  if (index < 1 || (size_t)index > sources.size()) {
    std::string what = sources.empty() ? "the project has no source file"
                                       : "use 1 to " + std::to_string(sources.size());
    return RaiseUtf8(
        call, kSource,
        "Source file index " + std::to_string(index) + " is out of range; " + what + ".",
        DISP_E_BADINDEX);
  }
  BSTR text = FileNameToBstr(sources[(size_t)index - 1]);
  return text != nullptr ? call.ReturnBstrOwned(text) : E_OUTOFMEMORY;
}

/* Frees the first count items of a VARIANT array built for an enumerator. */
static void ClearItems(std::vector<VARIANT>* items) {
  for (VARIANT& v : *items) VariantClear(&v);
}

static HRESULT NewEnumHandler(plat::DispatchObject* self, plat::DispCall& call) {
  HRESULT hr = call.ExpectArgs(0, 0);
  if (FAILED(hr)) return hr;
  const std::vector<std::string>& sources = SourcesOf(self);
  std::vector<VARIANT> items(sources.size());
  for (size_t i = 0; i < sources.size(); i++) {
    VariantInit(&items[i]);
    items[i].bstrVal = FileNameToBstr(sources[i]);
    items[i].vt = VT_BSTR;
    if (items[i].bstrVal == nullptr) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) hr = call.ReturnNewEnum(items.data(), (ULONG)items.size());
  ClearItems(&items);
  return hr;
}

static const plat::DispMember kSourceFilesMembers[] = {
    {u"Item", DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, ItemHandler},
    {u"Count", 1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, CountHandler},
    {u"_NewEnum", DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, NewEnumHandler},
};

SourceFilesObject::SourceFilesObject(ProjectObject* owner)
    : EngineObject(kSource, kSourceFilesMembers,
                   sizeof kSourceFilesMembers / sizeof *kSourceFilesMembers),
      owner_(owner) {
  owner_->AddRef();
}

/* ---- methods -------------------------------------------------------- */

/* ClearAll: every property back to its default and no sources. */
static HRESULT ClearAllHandler(plat::DispatchObject* self, plat::DispCall& call) {
  HRESULT hr = call.ExpectArgs(0, 0);
  if (FAILED(hr)) return hr;
  Self(self)->project_ = Project();
  Self(self)->dirty_ = true;
  return S_OK;
}

/* The one string argument of a method, a path: the file name's bytes. */
static HRESULT StringArg(const plat::DispCall& call, std::string* out) {
  BSTR value = nullptr;
  HRESULT hr = call.ExpectArgs(1, 1);
  if (SUCCEEDED(hr)) hr = call.ArgBstr(0, &value);
  BstrHeld held(value);
  if (SUCCEEDED(hr)) hr = BstrToUtf8(call, value, out, true);
  return hr;
}

/* AddSourceFile(path): appends a source as given; it is checked when the
   project is validated. */
static HRESULT AddSourceFileHandler(plat::DispatchObject* self, plat::DispCall& call) {
  std::string path;
  HRESULT hr = StringArg(call, &path);
  if (FAILED(hr)) return hr;
  if (path.empty()) {
    return RaiseUtf8(call, kSource, "AddSourceFile was given an empty path; give a file's path.");
  }
  Self(self)->project_.sources.push_back(std::move(path));
  Self(self)->dirty_ = true;
  return S_OK;
}

/* Save(path): writes the project file atomically and remembers the path. */
static HRESULT SaveHandler(plat::DispatchObject* self, plat::DispCall& call) {
  std::string path;
  HRESULT hr = StringArg(call, &path);
  if (FAILED(hr)) return hr;
  Status saved = SaveProjectFile(Self(self)->project_, path);
  if (!saved.ok()) return RaiseStatus(call, kSource, saved);
  Self(self)->file_ = path;
  Self(self)->dirty_ = false;
  return S_OK;
}

/* Open(path): replaces the project by the saved one at path; a malformed
   file raises an exception that names the line and leaves the project. */
static HRESULT OpenHandler(plat::DispatchObject* self, plat::DispCall& call) {
  std::string path;
  Project loaded;
  HRESULT hr = StringArg(call, &path);
  if (FAILED(hr)) return hr;
  Status read = LoadProjectFile(path, &loaded);
  if (!read.ok()) return RaiseStatus(call, kSource, read);
  Self(self)->project_ = std::move(loaded);
  Self(self)->file_ = path;
  Self(self)->dirty_ = false;
  return S_OK;
}

static HRESULT SourceFilesHandler(plat::DispatchObject* self, plat::DispCall& call) {
  HRESULT hr = call.ExpectArgs(0, 0);
  if (FAILED(hr)) return hr;
  SourceFilesObject* files = new SourceFilesObject(Self(self));
  hr = call.ReturnDispatch(files);
  files->Release();
  return hr;
}

static const WORD kGetPut = DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT;

static const plat::DispMember kProjectMembers[] = {
    {u"ClearAll", 1, DISPATCH_METHOD, ClearAllHandler},
    {u"AddSourceFile", 2, DISPATCH_METHOD, AddSourceFileHandler},
    {u"Save", 3, DISPATCH_METHOD, SaveHandler},
    {u"Open", 4, DISPATCH_METHOD, OpenHandler},
    {u"SourceFiles", 5, DISPATCH_PROPERTYGET, SourceFilesHandler},
    {u"AuthorFirstName", 10, kGetPut, TextHandler<0>},
    {u"AuthorFileAs", 11, kGetPut, TextHandler<1>},
    {u"BookTitle", 12, kGetPut, TextHandler<2>},
    {u"Category", 13, kGetPut, TextHandler<3>},
    {u"BookFileName", 14, kGetPut, TextHandler<4>},
    {u"OutputDirectory", 15, kGetPut, TextHandler<5>},
    {u"ErrorDirectory", 16, kGetPut, TextHandler<6>},
    {u"ISBN", 17, kGetPut, TextHandler<7>},
    {u"Publisher", 18, kGetPut, TextHandler<8>},
    {u"PublishDate", 19, kGetPut, TextHandler<9>},
    {u"Language", 20, kGetPut, TextHandler<10>},
    {u"ResourceFolder", 21, kGetPut, TextHandler<11>},
    {u"CoverImage", 22, kGetPut, TextHandler<12>},
    {u"Zoom", 30, kGetPut, NumberHandler<0>},
    {u"BuildTarget", 31, kGetPut, NumberHandler<1>},
    {u"ErrorFeedback", 40, kGetPut, FlagHandler<0>},
    {u"Compress", 41, kGetPut, FlagHandler<1>},
    {u"UnderlineLinks", 42, kGetPut, FlagHandler<2>},
    {u"ConvertToJPEG", 43, kGetPut, FlagHandler<3>},
    {u"PreScaleImages", 44, kGetPut, FlagHandler<4>},
    {u"KeepAnchors", 45, kGetPut, FlagHandler<5>},
    {u"Encrypt", 46, kGetPut, FlagHandler<6>},
    {u"RequireISBN", 47, kGetPut, FlagHandler<7>},
    {u"GenerateCover", 48, kGetPut, FlagHandler<8>},
};

ProjectObject::ProjectObject()
    : EngineObject(kSource, kProjectMembers, sizeof kProjectMembers / sizeof *kProjectMembers) {}

/* ---- IPersistFile --------------------------------------------------- */

HRESULT ProjectObject::GetClassID(CLSID* pClassID) {
  if (pClassID == nullptr) return E_POINTER;
  *pClassID = CLSID_SBPublisherProject;
  return S_OK;
}

/* The HRESULT of a failed read or write of a project file: the storage
   codes for the system errors they name, the invalid-data code for a file
   that was read but is malformed. */
static HRESULT FileFailure(const Status& status) {
  if (status.what() == Failure::kOutOfMemory) return E_OUTOFMEMORY;
  if (status.what() != Failure::kSystem) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
  switch (status.errnum()) {
    case ENOENT:
      return STG_E_FILENOTFOUND;
    case ENOTDIR:
      return STG_E_PATHNOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST: /* a source or a file that is not a project file is never replaced */
      return STG_E_ACCESSDENIED;
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
}

HRESULT ProjectObject::Load(LPCOLESTR pszFileName, DWORD) {
  return Shielded([&] { return LoadFile(pszFileName); });
}

HRESULT ProjectObject::LoadFile(LPCOLESTR pszFileName) {
  if (pszFileName == nullptr) return E_INVALIDARG;
  std::string path;
  const OLECHAR* end = pszFileName;
  while (*end != 0) end++;
  if (!WideToFileName(pszFileName, (UINT)(end - pszFileName), &path)) return STG_E_FILENOTFOUND;
  Project loaded;
  Status read = LoadProjectFile(path, &loaded);
  if (!read.ok()) return FileFailure(read);
  project_ = std::move(loaded);
  file_ = path;
  dirty_ = false;
  return S_OK;
}

/* Save(null) writes to the current file; fRemember makes the new path the
   current one. */
HRESULT ProjectObject::Save(LPCOLESTR pszFileName, BOOL fRemember) {
  return Shielded([&] { return SaveFile(pszFileName, fRemember); });
}

HRESULT ProjectObject::SaveFile(LPCOLESTR pszFileName, BOOL fRemember) {
  std::string path = file_;
  if (pszFileName != nullptr) {
    const OLECHAR* end = pszFileName;
    while (*end != 0) end++;
    if (!WideToFileName(pszFileName, (UINT)(end - pszFileName), &path)) return E_INVALIDARG;
  }
  if (path.empty()) return E_UNEXPECTED;
  Status saved = SaveProjectFile(project_, path);
  if (!saved.ok()) return FileFailure(saved);
  if (pszFileName == nullptr || fRemember) {
    file_ = path;
    dirty_ = false;
  }
  return S_OK;
}

/* The current file as task memory; with none, S_FALSE and the default
   prompt "*.sbproj" as IPersistFile callers expect. */
HRESULT ProjectObject::GetCurFile(LPOLESTR* ppszFileName) {
  return Shielded([&] { return CurFile(ppszFileName); });
}

HRESULT ProjectObject::CurFile(LPOLESTR* ppszFileName) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  BSTR text = file_.empty() ? SysAllocString(u"*.sbproj") : FileNameToBstr(file_);
  if (text == nullptr) return E_OUTOFMEMORY;
  UINT units = SysStringLen(text);
  OLECHAR* out = static_cast<OLECHAR*>(CoTaskMemAlloc((units + 1) * sizeof(OLECHAR)));
  if (out != nullptr) {
    for (UINT i = 0; i <= units; i++) out[i] = text[i];
  }
  SysFreeString(text);
  if (out == nullptr) return E_OUTOFMEMORY;
  *ppszFileName = out;
  return file_.empty() ? S_FALSE : S_OK;
}

/* ---- creation ------------------------------------------------------- */

HRESULT CreateProjectObject(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  return Shielded([&] {
    ProjectObject* object = new ProjectObject();
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  });
}

}  // namespace pub
