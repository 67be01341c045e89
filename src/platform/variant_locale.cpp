/*
** The locales of the VARIANT coercions: one row per locale with what the
** number, date and boolean texts need, the LCID look-up, and the user's
** locale taken from the environment. Part of the platform layer.
*/
#include <stdlib.h>
#include <string.h>

#include "platform/variant_impl.h"

namespace plat {

/*
** The Windows defaults of each locale: separators, currency symbol, the
** short date and long time patterns, the designators read after a time
** besides AM/PM, and the boolean words of VARIANT_LOCALBOOL. The first row
** of a language stands for that language without a sublanguage.
*/
static const Locale kLocales[] = {
    {0x0409, "en-US", u'.', u',', 0, u"$", kMonthDayYear, "M/d/yyyy", "h:mm:ss tt", nullptr,
     nullptr, "True", "False"},
    {0x0809, "en-GB", u'.', u',', 0, u"\u00a3", kDayMonthYear, "dd/MM/yyyy", "HH:mm:ss", nullptr,
     nullptr, "True", "False"},
    {0x0407, "de-DE", u',', u'.', 0, u"\u20ac", kDayMonthYear, "dd.MM.yyyy", "HH:mm:ss", nullptr,
     nullptr, "Wahr", "Falsch"},
    {0x040c, "fr-FR", u',', u'\u00a0', u' ', u"\u20ac", kDayMonthYear, "dd/MM/yyyy", "HH:mm:ss",
     nullptr, nullptr, "Vrai", "Faux"},
    {0x0c0a, "es-ES", u',', u'.', 0, u"\u20ac", kDayMonthYear, "dd/MM/yyyy", "H:mm:ss", nullptr,
     nullptr, "Verdadero", "Falso"},
    /* Spanish with the traditional sort order: the same texts. */
    {0x040a, "es-ES", u',', u'.', 0, u"\u20ac", kDayMonthYear, "dd/MM/yyyy", "H:mm:ss", nullptr,
     nullptr, "Verdadero", "Falso"},
    {0x0410, "it-IT", u',', u'.', 0, u"\u20ac", kDayMonthYear, "dd/MM/yyyy", "HH:mm:ss", nullptr,
     nullptr, "Vero", "Falso"},
    {0x0413, "nl-NL", u',', u'.', 0, u"\u20ac", kDayMonthYear, "d-M-yyyy", "HH:mm:ss", nullptr,
     nullptr, "Waar", "Onwaar"},
    {0x0416, "pt-BR", u',', u'.', 0, u"R$", kDayMonthYear, "dd/MM/yyyy", "HH:mm:ss", nullptr,
     nullptr, "Verdadeiro", "Falso"},
    {0x0411, "ja-JP", u'.', u',', 0, u"\uffe5", kYearMonthDay, "yyyy/MM/dd", "H:mm:ss",
     u"\u5348\u524d", u"\u5348\u5f8c", "True", "False"},
    {0x007f, "", u'.', u',', 0, u"\u00a4", kMonthDayYear, "MM/dd/yyyy", "HH:mm:ss", nullptr,
     nullptr, "True", "False"},
};

static const Locale& kEnglishUS = kLocales[0];

/* The row of a language id (sort id already dropped), or null. A neutral
   sublanguage takes the language's first row. */
static const Locale* LocaleOfLangId(WORD langId) {
  for (const Locale& loc : kLocales) {
    if (loc.lcid == langId) return &loc;
  }
  if (SUBLANGID(langId) != SUBLANG_NEUTRAL) return nullptr;
  for (const Locale& loc : kLocales) {
    if (PRIMARYLANGID(loc.lcid) == langId) return &loc;
  }
  return nullptr;
}

/* ASCII lower case. */
static char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

/*
** The row of a POSIX locale name such as "de_DE.UTF-8", "de_DE@euro" or
** "de": language and country compared without case, '_' for '-'; a bare
** language takes its first row. Null for "C", "POSIX" and the unknown.
*/
static const Locale* LocaleOfPosixName(const char* name) {
  size_t n = strcspn(name, ".@");
  for (int pass = 0; pass < 2; pass++) {
    for (const Locale& loc : kLocales) {
      size_t len = pass == 0 ? strlen(loc.tag) : strcspn(loc.tag, "-");
      if (len == 0 || len != n) continue;
      bool same = true;
      for (size_t i = 0; i < n && same; i++) {
        char a = name[i] == '_' ? '-' : LowerAscii(name[i]);
        same = a == LowerAscii(loc.tag[i]);
      }
      if (same) return &loc;
    }
  }
  return nullptr;
}

/* The locale of the environment: LC_ALL, LC_MESSAGES, LANG, the first
   that is set and not empty; en-US when it names none of the table. */
static const Locale& EnvironmentLocale() {
  static const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* var : kVariables) {
    const char* value = getenv(var);
    if (value == nullptr || *value == 0) continue;
    const Locale* loc = LocaleOfPosixName(value);
    return loc != nullptr ? *loc : kEnglishUS;
  }
  return kEnglishUS;
}

const Locale* FindLocale(LCID lcid) {
  if ((lcid >> 20) != 0) return nullptr;
  WORD langId = LANGIDFROMLCID(lcid);
  if (langId == LANG_USER_DEFAULT || langId == LANG_SYSTEM_DEFAULT || langId == LANG_NEUTRAL) {
    return &EnvironmentLocale();
  }
  return LocaleOfLangId(langId);
}

}  // namespace plat

extern "C" {

LCID GetUserDefaultLCID(void) { return plat::EnvironmentLocale().lcid; }

LCID GetSystemDefaultLCID(void) { return plat::EnvironmentLocale().lcid; }

LCID GetThreadLocale(void) { return plat::EnvironmentLocale().lcid; }

} /* extern "C" */
