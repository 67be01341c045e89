/*
** The engine's class identities and their registration with the layer's
** class registry, with the project file extension for CoGetObject.
*/
#include "publisher/automation/classes.h"

#include "platform/registry.h"
#include "publisher/automation/project.h"

/* {3ecb1ae3-2c7f-42c8-8a1a-f556a9535792} */
extern "C" const CLSID CLSID_SBPublisherProject = {
    0x3ecb1ae3, 0x2c7f, 0x42c8, {0x8a, 0x1a, 0xf5, 0x56, 0xa9, 0x53, 0x57, 0x92}};

/* {f1c2d45d-96e5-4f3a-baae-fb7fa8ff4695} */
extern "C" const CLSID CLSID_SBPublisherBuilder = {
    0xf1c2d45d, 0x96e5, 0x4f3a, {0xba, 0xae, 0xfb, 0x7f, 0xa8, 0xff, 0x46, 0x95}};

extern "C" HRESULT PublisherRegisterClasses(void) {
  HRESULT hr = PlatRegisterClass(CLSID_SBPublisherProject, u"SBPublisher.Project",
                                 CLSCTX_INPROC_SERVER, pub::CreateProjectObject);
  if (SUCCEEDED(hr)) {
    hr = PlatRegisterClass(CLSID_SBPublisherBuilder, u"SBPublisher.Builder", CLSCTX_INPROC_SERVER,
                           pub::CreateBuilderObject);
  }
  if (SUCCEEDED(hr))
    hr = PlatRegisterFileExtension(pub::kProjectFileExtension, CLSID_SBPublisherProject);
  return hr;
}
