/*
** Registration of the engine's two automation classes with the layer's
** class registry: "SBPublisher.Project" and "SBPublisher.Builder".
*/
#ifndef QV_PUBLISHER_CLASSES_H
#define QV_PUBLISHER_CLASSES_H

#include "platform/ole.h"

extern "C" {

/* CLSIDs of the two classes. */
extern const CLSID CLSID_SBPublisherProject;
extern const CLSID CLSID_SBPublisherBuilder;

/* Registers both classes (in-process) under their ProgIDs, and the project
   file extension for CoGetObject. S_OK, or the registry's failure. */
HRESULT PublisherRegisterClasses(void);

}  // extern "C"

namespace pub {
/* New objects of the two classes asked for riid (one reference); what the
   registration's class factories call. E_OUTOFMEMORY, or QueryInterface's
   failure. */
HRESULT CreateProjectObject(REFIID riid, void** ppv);
HRESULT CreateBuilderObject(REFIID riid, void** ppv);
}  // namespace pub

#endif /* QV_PUBLISHER_CLASSES_H */
