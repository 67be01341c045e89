/*
** The book's cover image (coverimage.h).
*/
#include "publisher/images/coverimage.h"

#include "publisher/images/imageencode.h"
#include "publisher/images/images.h"
#include "publisher/images/profiles.h"
#include "publisher/images/raster.h"
#include "publisher/images/resources.h"
#include "publisher/intake/elements.h"
#include "publisher/intake/tree.h"
#include "publisher/support/files.h"
#include "publisher/support/paths.h"

namespace pub {
namespace {

// Gives the book its cover by settling on one index into the book's resources. AddCover tries its
// sources in turn and stops at the first that applies: UseCoverImage for a path set in the
// project, FirstDocumentImages with MarkedCover for the sources, then DrawBookCover. The first and
// last may add a Resource, while a marked image is already in the set and is only looked up. The
// index is preset to -1, so a path that finds nothing just leaves it alone.
bool IsRaster(const Resource& r) {
  return IsImage(r) && r.media_type != "image/svg+xml";
}

const char* AttrOr(const GumboElement* el, const char* name) {
  const char* v = Attr(el, name);
  return v ? v : "";
}

// A node is appended before its children are walked, which gives document order, the order
// MarkedCover's "first image" depends on.
void CollectImages(const Book& book, const GumboNode* n, std::vector<ShownImage>* out) {
  if (n->type != GUMBO_NODE_ELEMENT) return;
  const GumboElement* el = &n->v.element;
  const char* src = Attr(el, "src");
  if (src && (el->tag == GUMBO_TAG_IMG || el->tag == GUMBO_TAG_IMAGE)) {
    Href h = ResolveResource(book, 0, src);
    // The 0 resolves src against the first document. Links that are not files, files the book has
    // no resource for and SVG images are passed over, so the indexes in out count raster images
    // only.
    const Resource* r = h.kind == Href::kFile ? book.resources.get(h.url) : nullptr;
    if (r && IsRaster(*r))
      out->push_back(
          {h.url, AttrOr(el, "id"), AttrOr(el, "class"), AttrOr(el, "alt"), r->width, r->height});
  }
  for (unsigned i = 0; i < el->children.length; i++)
    CollectImages(book, static_cast<const GumboNode*>(el->children.data[i]), out);
}

std::string Why(const std::string& path, const std::string& why) {
  return "The CoverImage \"" + path + "\" cannot be used: " + why +
         "; give a JPEG, PNG, GIF, BMP, TIFF or WebP image that decodes, or leave it empty.";
}

/* The project's CoverImage made an image of the book, or one of its images
   already when the sources show it too. */
Status UseCoverImage(const Book& book, ResourceSet* resources, int* cover, BuildLog* log) {
  const std::string& path = book.project->cover_image;
  std::string real = RealPath(path), data, why;
  if (real.empty()) return Status::Failed(Why(path, "it does not exist"));
  // Looked up before the file is read, so an image the sources also show is not added twice. A
  // known SVG does not match here and goes on to the type check below.
  int known = resources->find(real);
  if (known >= 0 && IsRaster((*resources)[size_t(known)])) {
    *cover = known;
    return Status();
  }
  if (!ReadFile(real, kMaxImageBytes, &data))
    return Status::Failed(Why(path, "it cannot be read or is larger than 64 MB"));
  // The type comes from the bytes, so a wrong file extension does not matter.
  std::string type = SniffImage(data);
  if (type.empty() || type == "image/svg+xml")
    return Status::Failed(Why(path, "it is not a raster image"));
  WrittenImage out;
  if (!ProcessImage(data, type, ImageRulesFor(book), &out, &why))
    return Status::Failed(Why(path, why));
  for (const std::string& note : out.notes)
    log->note("cover image " + LogQuote(path) + ": " + note);
  Resource r{real, "", out.media_type, std::move(out.data)};
  // Type and size are those of the written image, which processing may have changed from the
  // file's.
  r.doc = 0, r.width = out.width, r.height = out.height;
  *cover = resources->add(std::move(r));
  return Status();
}

/* The drawn cover, written as the book writes its images: the pixels are
   drawn at the size and in the colours of the profile, so what remains is
   the format the rules choose (JPEG unless flat) and no metadata. */
void DrawBookCover(const Book& book, ResourceSet* resources, int* cover, BuildLog* log) {
  DrawnCoverPlan plan = PlanDrawnCover(book);
  CoverNotes notes;
  Raster r = DrawCover(plan.text, plan.width, plan.height, plan.grey, &notes);
  if (notes.missing_glyphs > 0)
    log->note("the drawn cover shows " + std::to_string(notes.missing_glyphs) +
              " character(s) its typeface lacks as boxes");
  if (notes.title_cut) log->note("the drawn cover's title did not fit and ends in an ellipsis");
  ImageRules rules = ImageRulesFor(book);
  std::vector<uint32_t> colours;
  // Colours are counted only when the rules convert to JPEG; otherwise flat stays false.
  bool flat = rules.convert_to_jpeg && FewColours(r, &colours);
  WrittenImage out;
  // Failure here is a note, not an error: *cover keeps the -1 AddCover gave it and the build goes
  // on without a cover.
  if (!EncodeRaster(&r, "image/png", rules.convert_to_jpeg, flat, &out)) {
    log->note("the drawn cover was left out: it cannot be written");
    return;
  }
  Resource drawn{"", "", out.media_type, std::move(out.data)};
  drawn.doc = 0, drawn.width = out.width, drawn.height = out.height;
  *cover = resources->add(std::move(drawn));
}

}  // namespace

std::vector<ShownImage> FirstDocumentImages(const Book& book) {
  std::vector<ShownImage> images;
  if (book.docs.empty() || !book.docs[0].tree) return images;
  // The collected entries hold strings of their own, so they outlive this tree.
  RebuiltTree tree(*book.docs[0].tree);
  CollectImages(book, tree.output()->root, &images);
  return images;
}

DrawnCoverPlan PlanDrawnCover(const Book& book) {
  const Project& p = *book.project;
  DrawnCoverPlan plan;
  plan.text = {p.book_title.empty() ? p.book_file_name : p.book_title, p.author_first_name,
               p.publisher};
  // This flavor returns before any profile is consulted and keeps the default size and colour.
  if (book.flavor == Flavor::kOeb) return plan;
  const Profile& profile = ProfileFor(p.build_target);
  // Size follows the screen only when images are prescaled; grey follows the profile either way.
  if (p.prescale_images) plan.width = profile.screen_width, plan.height = profile.screen_height;
  plan.grey = profile.greyscale;
  return plan;
}

Status AddCover(const Book& book, ResourceSet* resources, int* cover, BuildLog* log) {
  *cover = -1;
  // A named image that fails ends the choice with its error; no marked or drawn cover replaces it.
  if (!book.project->cover_image.empty()) return UseCoverImage(book, resources, cover, log);
  std::vector<ShownImage> shown = FirstDocumentImages(book);
  // This index counts shown images, not resources, so the path is used to find the resource's own
  // index.
  int marked = MarkedCover(shown);
  if (marked >= 0) {
    *cover = resources->find(shown[size_t(marked)].real_path);
    return Status();
  }
  if (book.project->generate_cover) DrawBookCover(book, resources, cover, log);
  return Status();
}

}  // namespace pub
