/*
** The class names the engine itself writes into a book's documents: those
** its stylesheet styles (css.h), and those the clean-up and the content
** models mark rewritten elements with. Every such name is an HTML element
** name, kGridClass or begins with kEnginePrefix (IsEngineClass); a source's
** class that is one is
** renamed with kRenamedClassPrefix (stylesheets.h), so that the engine's
** rules never style a source's markup.
*/
#ifndef QV_PUBLISHER_CLASSES_H
#define QV_PUBLISHER_CLASSES_H

namespace pub {

/* A table whose border attribute became borders on its cells. */
inline constexpr char kGridClass[] = "grid";

/* Presentational elements written as a span or a div, marked with the
   element's own name: centred, underlined, struck through, big, typewriter
   text, no line breaks, marked text. */
inline constexpr char kCenterClass[] = "center";
inline constexpr char kUnderlineClass[] = "u";
inline constexpr char kStrikeClass[] = "strike";
inline constexpr char kBigClass[] = "big";
inline constexpr char kTypewriterClass[] = "tt";
inline constexpr char kNoBreakClass[] = "nobr";
inline constexpr char kMarkClass[] = "mark";

/* Elements written as another that keep their look: bold, italic and
   emphasis written as a span. */
inline constexpr char kBoldClass[] = "b";
inline constexpr char kItalicClass[] = "i";
inline constexpr char kEmphasisClass[] = "em";

/* A table's caption that its content model cannot hold, written as a p
   before the table. */
inline constexpr char kCaptionClass[] = "caption";

/* The classes of the documents the engine writes itself (the title page):
   each begins with kEnginePrefix. */
inline constexpr char kEnginePrefix[] = "qv-";
inline constexpr char kTitlePageClass[] = "qv-titlepage";
inline constexpr char kAuthorClass[] = "qv-author";
inline constexpr char kPublisherClass[] = "qv-publisher";
inline constexpr char kDateClass[] = "qv-date";
inline constexpr char kIsbnClass[] = "qv-isbn";

/* What a source's class that is one of the engine's (or begins so) is
   renamed with. */
inline constexpr char kRenamedClassPrefix[] = "src-";

}  // namespace pub

#endif /* QV_PUBLISHER_CLASSES_H */
