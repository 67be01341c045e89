/*
** The names every content document the engine writes is declared with:
** the XHTML namespace, EPUB's structural vocabulary, SVG's, Dublin Core's
** and the Open eBook document type.
*/
#ifndef QV_PUBLISHER_XHTML_H
#define QV_PUBLISHER_XHTML_H

namespace pub {

constexpr const char* kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr const char* kOpsNs = "http://www.idpf.org/2007/ops";
constexpr const char* kSvgNs = "http://www.w3.org/2000/svg";
constexpr const char* kXlinkNs = "http://www.w3.org/1999/xlink";
constexpr const char* kDcNs = "http://purl.org/dc/elements/1.1/"; /* the packages' metadata */
constexpr const char* kOebDocPublic = "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Document//EN";
constexpr const char* kOebDocSystem = "http://openebook.org/dtds/oeb-1.2/oebdoc12.dtd";

}  // namespace pub

#endif /* QV_PUBLISHER_XHTML_H */
