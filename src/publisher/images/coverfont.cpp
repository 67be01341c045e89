/*
** The drawn cover's typeface, built into the engine: the font files are
** assembled into read-only data as they are (QV_COVER_FONT_REGULAR and
** QV_COVER_FONT_BOLD name them at build time), so that no book depends on
** the fonts of the machine that builds it.
*/
#define QV_EMBED(name, path)                      \
  asm(".pushsection .rodata\n"                    \
      ".global " name "\n"                        \
      ".type " name ", @object\n"                 \
      ".balign 16\n" name ":\n"                   \
      ".incbin \"" path "\"\n"                    \
      ".byte 0\n"                                 \
      ".size " name ", . - " name "\n"            \
      ".popsection\n")

QV_EMBED("qv_cover_font_regular", QV_COVER_FONT_REGULAR);
QV_EMBED("qv_cover_font_bold", QV_COVER_FONT_BOLD);
