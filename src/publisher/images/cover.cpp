/*
** The drawn cover (cover.h). The typeface is DejaVu Sans from Debian's
** fonts-dejavu-core, built into the engine (coverfont.cpp) so that a book
** looks the same on every machine; stb_truetype rasterises it.
*/
#include "publisher/images/cover.h"

#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "publisher/support/text.h"

extern "C" const unsigned char qv_cover_font_regular[], qv_cover_font_bold[];

namespace pub {
namespace {

struct Rgb {
  unsigned char r, g, b;
};

/* The page: warm paper, a deep blue band for the title, a gold rule. */
constexpr Rgb kPaper{243, 238, 228};
constexpr Rgb kBand{35, 57, 91};
constexpr Rgb kTitleInk{255, 255, 255};
constexpr Rgb kAuthorInk{35, 57, 91};
constexpr Rgb kPublisherInk{90, 90, 90};
constexpr Rgb kRule{201, 162, 39};

class Canvas {
 public:
  Canvas(int w, int h, bool grey) : w_(w), h_(h), ch_(grey ? 1 : 3) {
    px_.resize(size_t(w) * size_t(h) * size_t(ch_));
  }
  int w() const { return w_; }
  int h() const { return h_; }

  void Fill(int x0, int y0, int x1, int y1, Rgb c) {
    x0 = std::clamp(x0, 0, w_), x1 = std::clamp(x1, 0, w_);
    y0 = std::clamp(y0, 0, h_), y1 = std::clamp(y1, 0, h_);
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) Put(x, y, c, 255);
  }

  /* Blends colour c over the pixel with coverage a (0-255). */
  void Put(int x, int y, Rgb c, int a) {
    unsigned char* p = &px_[(size_t(y) * size_t(w_) + size_t(x)) * size_t(ch_)];
    if (ch_ == 1) {
      p[0] = Mix(p[0], Luma(c), a);
    } else {
      p[0] = Mix(p[0], c.r, a);
      p[1] = Mix(p[1], c.g, a);
      p[2] = Mix(p[2], c.b, a);
    }
  }

  Raster Take() {
    Raster r;
    r.w = w_, r.h = h_, r.channels = ch_;
    r.px = std::move(px_);
    return r;
  }

 private:
  static unsigned char Mix(int under, int over, int a) {
    return static_cast<unsigned char>((under * (255 - a) + over * a + 127) / 255);
  }
  /* Rec. 601 luma, in integers so that every machine gives the same grey */
  static int Luma(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000; }

  int w_, h_, ch_;
  std::vector<unsigned char> px_;
};

/* A typeface at one pixel size. */
struct Face {
  stbtt_fontinfo info;
  float scale = 1;
  int ascent = 0, line = 0; /* pixels */

  void SetSize(float px) {
    scale = stbtt_ScaleForPixelHeight(&info, px);
    int a, d, gap;
    stbtt_GetFontVMetrics(&info, &a, &d, &gap);
    ascent = int(std::lround(a * scale));
    line = int(std::lround((a - d + gap) * scale));
  }
};

bool InitFace(Face* f, const unsigned char* data) {
  return stbtt_InitFont(&f->info, data, stbtt_GetFontOffsetForIndex(data, 0)) != 0;
}

struct Glyph {
  char32_t cp;
  int index; /* 0: the typeface lacks it and draws its box */
};

using Line = std::vector<Glyph>;

bool IsBlank(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xa0; }

/* Advance of glyph g followed by next (kerning included), in font units. */
int Advance(const Face& f, const Glyph& g, const Glyph* next) {
  int adv, lsb;
  stbtt_GetGlyphHMetrics(&f.info, g.index, &adv, &lsb);
  if (next) adv += stbtt_GetGlyphKernAdvance(&f.info, g.index, next->index);
  return adv;
}

int Width(const Face& f, const Line& l) {
  long units = 0;
  for (size_t i = 0; i < l.size(); i++)
    units += Advance(f, l[i], i + 1 < l.size() ? &l[i + 1] : nullptr);
  return int(std::lround(double(units) * f.scale));
}

std::vector<Glyph> Shape(const Face& f, const std::string& text, int* missing) {
  std::vector<Glyph> out;
  for (size_t i = 0; i < text.size();) {
    char32_t c = NextCodePoint(text, &i);
    if (IsBlank(c)) c = ' ';
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) continue; /* controls draw nothing */
    if (c == ' ' && (out.empty() || out.back().cp == ' ')) continue;
    int index = stbtt_FindGlyphIndex(&f.info, int(c));
    if (!index && c != ' ') ++*missing;
    out.push_back({c, index});
  }
  while (!out.empty() && out.back().cp == ' ') out.pop_back();
  return out;
}

/* Breaks the text into lines at most width wide: at spaces, and inside a
   word only when the word alone is wider than a line. */
std::vector<Line> Wrap(const Face& f, const std::vector<Glyph>& text, int width) {
  std::vector<Line> lines;
  Line cur;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end].cp != ' ') end++;
    Line word(text.begin() + long(i), text.begin() + long(end));
    Line joined = cur;
    if (!joined.empty()) joined.push_back({' ', stbtt_FindGlyphIndex(&f.info, ' ')});
    joined.insert(joined.end(), word.begin(), word.end());
    if (Width(f, joined) <= width) {
      cur = std::move(joined);
    } else {
      if (!cur.empty()) lines.push_back(std::move(cur));
      cur.clear();
      for (const Glyph& g : word) { /* a word wider than a line is cut where it must */
        cur.push_back(g);
        if (cur.size() > 1 && Width(f, cur) > width) {
          cur.pop_back();
          lines.push_back(std::move(cur));
          cur = {g};
        }
      }
    }
    i = end + 1;
  }
  if (!cur.empty()) lines.push_back(std::move(cur));
  return lines;
}

/* Ends line l with an ellipsis that fits in width. */
void Ellipsize(const Face& f, Line* l, int width) {
  Glyph dots{0x2026, stbtt_FindGlyphIndex(&f.info, 0x2026)};
  while (!l->empty()) {
    Line t = *l;
    while (!t.empty() && t.back().cp == ' ') t.pop_back();
    t.push_back(dots);
    if (Width(f, t) <= width) {
      *l = std::move(t);
      return;
    }
    l->pop_back();
  }
  *l = {dots};
}

void DrawLine(Canvas* c, const Face& f, const Line& l, int baseline, Rgb ink) {
  float x = float(c->w() - Width(f, l)) / 2;
  std::vector<unsigned char> bitmap;
  for (size_t i = 0; i < l.size(); i++) {
    const Glyph& g = l[i];
    float shift = x - std::floor(x);
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBoxSubpixel(&f.info, g.index, f.scale, f.scale, shift, 0, &x0, &y0, &x1,
                                    &y1);
    int gw = x1 - x0, gh = y1 - y0;
    if (gw > 0 && gh > 0) {
      bitmap.assign(size_t(gw) * size_t(gh), 0);
      stbtt_MakeGlyphBitmapSubpixel(&f.info, bitmap.data(), gw, gh, gw, f.scale, f.scale, shift,
                                    0, g.index);
      int left = int(std::floor(x)) + x0, top = baseline + y0;
      for (int y = 0; y < gh; y++)
        for (int k = 0; k < gw; k++) {
          int a = bitmap[size_t(y) * size_t(gw) + size_t(k)], px = left + k, py = top + y;
          if (a && px >= 0 && px < c->w() && py >= 0 && py < c->h()) c->Put(px, py, ink, a);
        }
    }
    x += float(Advance(f, g, i + 1 < l.size() ? &l[i + 1] : nullptr)) * f.scale;
  }
}

/* Sets text in the box from top to bottom (pixels), centred, as large as
   it fits between max_px and min_px; what does not fit at min_px is cut
   with an ellipsis. Returns the height used. */
int SetText(Canvas* c, Face* f, const std::string& text, int top, int bottom, float max_px,
            float min_px, Rgb ink, bool centre_vertically, CoverNotes* notes) {
  int missing = 0;
  int width = c->w() * 4 / 5;
  std::vector<Glyph> glyphs;
  std::vector<Line> lines;
  float px = max_px;
  for (;; px = std::max(min_px, px * 0.9f)) {
    f->SetSize(px);
    missing = 0;
    glyphs = Shape(*f, text, &missing);
    lines = Wrap(*f, glyphs, width);
    if (int(lines.size()) * f->line <= bottom - top || px <= min_px) break;
  }
  size_t fit = size_t(std::max(1, (bottom - top) / std::max(1, f->line)));
  if (lines.size() > fit) {
    lines.resize(fit);
    Ellipsize(*f, &lines.back(), width);
    if (notes) notes->title_cut = true;
  }
  if (notes) notes->missing_glyphs += missing;
  int used = int(lines.size()) * f->line;
  int y = centre_vertically ? top + (bottom - top - used) / 2 : top;
  for (const Line& l : lines) {
    DrawLine(c, *f, l, y + f->ascent, ink);
    y += f->line;
  }
  return used;
}

}  // namespace

Raster DrawCover(const CoverText& text, int w, int h, bool grey, CoverNotes* notes) {
  w = std::max(w, 16), h = std::max(h, 16);
  Canvas c(w, h, grey);
  c.Fill(0, 0, w, h, kPaper);
  int band_top = h * 18 / 100, band_bottom = h * 60 / 100;
  c.Fill(0, band_top, w, band_bottom, kBand);
  c.Fill(0, band_bottom, w, band_bottom + std::max(2, h / 160), kRule);
  Face bold, regular;
  if (!InitFace(&bold, qv_cover_font_bold) || !InitFace(&regular, qv_cover_font_regular))
    return c.Take(); /* the built-in typeface always loads; a blank page if it did not */
  float unit = float(std::min(w, h * 2 / 3)); /* the page's scale for type sizes */
  int margin = h / 30;
  CoverNotes title_notes;
  if (!text.title.empty())
    SetText(&c, &bold, text.title, band_top + margin, band_bottom - margin, unit / 9, unit / 28,
            kTitleInk, true, &title_notes);
  CoverNotes other;
  if (!text.author.empty())
    SetText(&c, &regular, text.author, band_bottom + h / 14, h * 80 / 100, unit / 18, unit / 36,
            kAuthorInk, false, &other);
  if (!text.publisher.empty()) {
    int rule_y = h * 87 / 100;
    c.Fill(w * 2 / 5, rule_y, w - w * 2 / 5, rule_y + std::max(1, h / 400), kRule);
    SetText(&c, &regular, text.publisher, rule_y + h / 60, h - margin, unit / 30, unit / 48,
            kPublisherInk, false, &other);
  }
  if (notes) {
    notes->title_cut = title_notes.title_cut;
    notes->missing_glyphs = title_notes.missing_glyphs + other.missing_glyphs;
  }
  return c.Take();
}

}  // namespace pub
