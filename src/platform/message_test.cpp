/*
** Tests of FormatMessageA/W: the system texts of the codes the library meets,
** their CR LF endings, unknown codes, short buffers and refused flags.
*/
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/ole.h"
#include "platform/testhooks.h"

namespace {

// Checks system message lookup by comparing whole strings. Two helpers call the ANSI and the wide
// function with a 256-character stack buffer and turn a return of 0 into the text <failed>, so a
// lookup that fails shows up as a plain mismatch. A third helper lists the layer's own table,
// which lets the table-wide tests follow the table as it grows. Tests of refusals and short
// buffers call the functions directly, since they need the last error and the raw buffer; they set
// the last error to 0 first, so that a value left by an earlier call cannot satisfy the check.
const DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

std::string MessageA(DWORD id, DWORD flags = kSystem) {
  char buffer[256];
  DWORD n = FormatMessageA(flags, nullptr, id, LANG_USER_DEFAULT, buffer, sizeof buffer, nullptr);
  // The string is built from the returned count, not up to the terminator, so a wrong count
  // changes the result and fails the comparison.
  return n == 0 ? std::string("<failed>") : std::string(buffer, n);
}

std::u16string MessageW(DWORD id) {
  WCHAR buffer[256];
  // The size is 256 characters, not bytes: sizeof would give twice that, and the function could
  // then write past the end.
  DWORD n = FormatMessageW(kSystem, nullptr, id, LANG_USER_DEFAULT, buffer, 256, nullptr);
  return n == 0 ? std::u16string(u"<failed>") : std::u16string(buffer, n);
}

/* The codes of the layer's message table. */
std::vector<DWORD> TableIds() {
  std::vector<DWORD> ids;
  DWORD id = 0;
  // Indexes run from 0 without gaps; the first one the hook refuses ends the list.
  for (UINT n = 0; PlatSystemMessageId(n, &id); n++) ids.push_back(id);
  return ids;
}

/* A few texts as Windows gives them, written out. */
TEST(FormatMessageTest, KnownTextsEndInCrLfInBothForms) {
  struct Row {
    DWORD id;
    const char* text;
  };
  const Row rows[] = {
      {(DWORD)S_OK, "The operation completed successfully.\r\n"},
      {(DWORD)E_FAIL, "Unspecified error\r\n"},
      {(DWORD)E_OUTOFMEMORY,
       "Not enough memory resources are available to complete this operation.\r\n"},
      {(DWORD)DISP_E_TYPEMISMATCH, "Type mismatch.\r\n"},
      {(DWORD)DISP_E_EXCEPTION, "Exception occurred.\r\n"},
      {(DWORD)CO_E_NOTINITIALIZED, "CoInitialize has not been called.\r\n"},
      {(DWORD)CLASS_E_NOAGGREGATION,
       "Class does not support aggregation (or class object is remote)\r\n"},
      {(DWORD)STG_E_FILENOTFOUND, "%1 could not be found.\r\n"},
      {0x800706BAu, "The RPC server is unavailable.\r\n"},
      {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
      /* what IPersistFile::Load returns for a file it cannot read */
      {0x8007000Du, "The data is invalid.\r\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(MessageA(row.id), row.text) << std::hex << row.id;
    std::string text = row.text;
    // Widening char by char gives the right UTF-16 only because these texts are plain ASCII.
    EXPECT_TRUE(MessageW(row.id) == std::u16string(text.begin(), text.end())) << std::hex << row.id;
  }
}

/* Every entry of the table: one line of printable ASCII ended by CR LF, the
   same in both forms; each code once. */
TEST(FormatMessageTest, EveryTableTextIsOneLineInBothForms) {
  std::vector<DWORD> ids = TableIds();
  // Without a lower bound an empty table would pass, as the loop below would then check nothing.
  ASSERT_GE(ids.size(), 40u);
  std::set<DWORD> seen;
  for (DWORD id : ids) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    EXPECT_TRUE(seen.insert(id).second) << "listed twice";
    std::string text = MessageA(id);
    // Three characters are CR LF and at least one of body. ASSERT leaves the test here, because
    // substr, front and back below need that length. The helper's <failed> is long enough to pass,
    // and is caught by the CR LF check.
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::string body = text.substr(0, text.size() - 2);
    // The range also excludes CR and LF, so this is what proves the body to be a single line.
    for (char c : body) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "character " << int(c);
    EXPECT_NE(body.front(), ' ');
    EXPECT_NE(body.back(), ' ');
    EXPECT_TRUE(MessageW(id) == std::u16string(text.begin(), text.end()));
  }
}

/* A Win32 code is listed once, as itself; its HRESULT_FROM_WIN32 form finds
   the same text. */
TEST(FormatMessageTest, Win32CodesAndTheirHresultsShareTheText) {
  std::set<DWORD> ids;
  for (DWORD id : TableIds()) ids.insert(id);
  int win32 = 0;
  for (DWORD code : ids) {
    // Larger codes are full HRESULTs already. Only a 16-bit code can be wrapped by OR with
    // 0x80070000: 13 becomes 0x8007000D, the invalid data code of the first test.
    if (code > 0xFFFF) continue;
    win32++;
    EXPECT_EQ(ids.count(0x80070000u | code), 0u) << code << " is listed in both forms";
    EXPECT_EQ(MessageA(0x80070000u | code), MessageA(code)) << code;
  }
  EXPECT_GE(win32, 10);
}

TEST(FormatMessageTest, UnknownCodeFailsWithMidNotFound) {
  // The codes differ in form: a plain HRESULT, one wrapping a Win32 code (0xFFFE), a positive
  // number above 16 bits, and one from the facility of the DISP_E codes.
  for (DWORD id : {0x80001234u, 0x8007FFFEu, 0x12345u, 0x80020002u}) {
    char buffer[64] = "untouched";
    SetLastError(0);
    EXPECT_EQ(FormatMessageA(kSystem, nullptr, id, 0, buffer, 64, nullptr), 0u) << std::hex << id;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_MR_MID_NOT_FOUND);
    EXPECT_STREQ(buffer, "untouched");
  }
}

TEST(FormatMessageTest, BufferMustHoldTextAndTerminator) {
  const char* text = "Unspecified error\r\n"; /* 19 characters */
  char buffer[32];
  SetLastError(0);
  // Nineteen characters hold the text (17 letters and spaces, then CR LF) but not its terminator,
  // so 20 is the smallest size that works. The returned count leaves the terminator out.
  EXPECT_EQ(FormatMessageA(kSystem, nullptr, (DWORD)E_FAIL, 0, buffer, 19, nullptr), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(FormatMessageA(kSystem, nullptr, (DWORD)E_FAIL, 0, buffer, 20, nullptr), 19u);
  EXPECT_STREQ(buffer, text);
  WCHAR wide[32];
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, (DWORD)E_FAIL, 0, wide, 19, nullptr), 0u);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(FormatMessageW(kSystem, nullptr, (DWORD)E_FAIL, 0, wide, 20, nullptr), 19u);
  EXPECT_EQ(wide[19], 0);
}

TEST(FormatMessageTest, AllocatedBufferIsFreedWithLocalFree) {
  char* text = nullptr;
  // With this flag the buffer argument is the address of a pointer, passed through a cast, and the
  // function stores its own allocation there. The size is then only a minimum, so 0 will do. The
  // caller owns the block and must release it with LocalFree.
  DWORD n = FormatMessageA(kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, (DWORD)E_FAIL, 0,
                           (LPSTR)&text, 0, nullptr);
  ASSERT_EQ(n, 19u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Unspecified error\r\n");
  EXPECT_EQ(LocalFree(text), nullptr);
  WCHAR* wide = nullptr;
  n = FormatMessageW(kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, (DWORD)E_FAIL, 0,
                     (LPWSTR)&wide, 0, nullptr);
  ASSERT_EQ(n, 19u);
  EXPECT_TRUE(std::u16string(wide) == u"Unspecified error\r\n");
  LocalFree(wide);
}

TEST(FormatMessageTest, MaxWidthMaskTurnsTheLineEndIntoASpace) {
  // CR LF is two characters and is replaced by one space, so the 19 characters become 18.
  EXPECT_EQ(MessageA((DWORD)E_FAIL, kSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK), "Unspecified error ");
}

TEST(FormatMessageTest, UnsupportedFormsFailWithInvalidParameter) {
  char buffer[128];
  // The low byte of the flags is a line width, which is how 40 asks for wrapping. The
  // file-not-found text contains %1, so without the ignore flag it needs arguments, and the call
  // passes none.
  struct {
    const char* name;
    DWORD flags;
    DWORD id;
    LPSTR buffer;
  } rows[] = {
      {"no source flag", FORMAT_MESSAGE_IGNORE_INSERTS, (DWORD)E_FAIL, buffer},
      {"message string", FORMAT_MESSAGE_FROM_STRING, 0, buffer},
      {"module", FORMAT_MESSAGE_FROM_HMODULE, 1, buffer},
      {"argument array", kSystem | FORMAT_MESSAGE_ARGUMENT_ARRAY, (DWORD)E_FAIL, buffer},
      {"line wrapping", kSystem | 40, (DWORD)E_FAIL, buffer},
      {"inserts without arguments", FORMAT_MESSAGE_FROM_SYSTEM, (DWORD)STG_E_FILENOTFOUND, buffer},
      {"null buffer", kSystem, (DWORD)E_FAIL, nullptr},
  };
  for (auto& row : rows) {
    SetLastError(0);
    // The source "text" and the size 128 are the same for each row, leaving flags, id and buffer
    // to decide the refusal.
    EXPECT_EQ(FormatMessageA(row.flags, "text", row.id, 0, row.buffer, 128, nullptr), 0u)
        << row.name;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << row.name;
  }
  /* A text without inserts needs no FORMAT_MESSAGE_IGNORE_INSERTS. */
  EXPECT_EQ(MessageA((DWORD)E_FAIL, FORMAT_MESSAGE_FROM_SYSTEM), "Unspecified error\r\n");
}

}  // namespace
