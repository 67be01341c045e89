/*
** "SBPublisher.Project" on the dispatch helper: the automation face of a
** pub::Project, its SourceFiles collection and its IPersistFile.
*/
#ifndef QV_PUBLISHER_PROJECT_H
#define QV_PUBLISHER_PROJECT_H

#include <string>

#include "platform/dispatch.h"
#include "platform/ole.h"
#include "publisher/automation/projectmodel.h"

namespace pub {

/* The engine's private way from a Project object to its data: the builder
   asks for it, and an object that does not know it is not ours. */
extern const IID IID_IPublisherProjectInternal;
struct IPublisherProjectInternal : public IUnknown {
  virtual Project* ProjectData() = 0;

 protected:
  ~IPublisherProjectInternal() = default;
};

/* The extension of project files, which CoGetObject opens as projects. */
extern const OLECHAR kProjectFileExtension[];

/* UTF-16 text (length units; null is empty) to UTF-8; false when it is not
   valid UTF-16 (a lone surrogate). */
bool WideToUtf8(const OLECHAR* text, UINT length, std::string* out);
/* A file or folder name (UTF-16, length units) as the name's bytes: UTF-8,
   with U+DC80-U+DCFF standing for bytes that are not UTF-8, as the layer's
   ANSI page writes them; false for any other unpaired surrogate. */
bool WideToFileName(const OLECHAR* text, UINT length, std::string* out);
/* A file or folder name's bytes as a new BSTR (the inverse); null when out
   of memory. */
BSTR FileNameToBstr(const std::string& name);
/* UTF-8 text as a new BSTR; null when out of memory. */
BSTR Utf8ToBstr(const std::string& text);

/* Raises the engine's automation exception: DISP_E_EXCEPTION with source
   and the UTF-8 description; E_OUTOFMEMORY when the text cannot be made. */
HRESULT RaiseUtf8(const plat::DispCall& call, const OLECHAR* source, const std::string& description,
                  SCODE scode = E_FAIL);

}  // namespace pub

#endif /* QV_PUBLISHER_PROJECT_H */
