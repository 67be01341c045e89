/*
** Tests of FormatMessageA/W: the system texts of the codes the library meets,
** their CR LF endings, unknown codes, short buffers and refused flags.
*/
#include <gtest/gtest.h>

#include <string>

#include "platform/ole.h"

namespace {

const DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

std::string MessageA(DWORD id, DWORD flags = kSystem) {
  char buffer[256];
  DWORD n = FormatMessageA(flags, nullptr, id, LANG_USER_DEFAULT, buffer, sizeof buffer, nullptr);
  return n == 0 ? std::string("<failed>") : std::string(buffer, n);
}

std::u16string MessageW(DWORD id) {
  WCHAR buffer[256];
  DWORD n = FormatMessageW(kSystem, nullptr, id, LANG_USER_DEFAULT, buffer, 256, nullptr);
  return n == 0 ? std::u16string(u"<failed>") : std::u16string(buffer, n);
}

struct MessageCase {
  DWORD id;
  const char* text; /* without the CR LF every text ends in */
};

const MessageCase kMessageCases[] = {
    {(DWORD)S_OK, "The operation completed successfully."},
    {(DWORD)E_NOINTERFACE, "No such interface supported"},
    {(DWORD)E_FAIL, "Unspecified error"},
    {(DWORD)E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {(DWORD)E_INVALIDARG, "The parameter is incorrect."},
    {(DWORD)E_POINTER, "Invalid pointer"},
    {(DWORD)E_NOTIMPL, "Not implemented"},
    {(DWORD)E_UNEXPECTED, "Catastrophic failure"},
    {(DWORD)E_ACCESSDENIED, "Access is denied."},
    {(DWORD)E_HANDLE, "The handle is invalid."},
    {(DWORD)DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {(DWORD)DISP_E_MEMBERNOTFOUND, "Member not found."},
    {(DWORD)DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {(DWORD)DISP_E_TYPEMISMATCH, "Type mismatch."},
    {(DWORD)DISP_E_UNKNOWNNAME, "Unknown name."},
    {(DWORD)DISP_E_NONAMEDARGS, "No named arguments."},
    {(DWORD)DISP_E_BADVARTYPE, "Bad variable type."},
    {(DWORD)DISP_E_EXCEPTION, "Exception occurred."},
    {(DWORD)DISP_E_OVERFLOW, "Out of present range."},
    {(DWORD)DISP_E_BADINDEX, "Invalid index."},
    {(DWORD)DISP_E_UNKNOWNLCID, "Unknown language."},
    {(DWORD)DISP_E_ARRAYISLOCKED, "Memory is locked."},
    {(DWORD)DISP_E_BADPARAMCOUNT, "Invalid number of parameters."},
    {(DWORD)DISP_E_PARAMNOTOPTIONAL, "Parameter not optional."},
    {(DWORD)DISP_E_BADCALLEE, "Invalid callee."},
    {(DWORD)DISP_E_NOTACOLLECTION, "Does not support a collection."},
    {(DWORD)DISP_E_DIVBYZERO, "Division by zero."},
    {(DWORD)CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {(DWORD)CO_E_CLASSSTRING, "Invalid class string"},
    {(DWORD)REGDB_E_CLASSNOTREG, "Class not registered"},
    {(DWORD)CLASS_E_NOAGGREGATION,
     "Class does not support aggregation (or class object is remote)"},
    {(DWORD)CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {(DWORD)MK_E_UNAVAILABLE, "Operation unavailable"},
    {(DWORD)MK_E_SYNTAX, "Invalid syntax"},
    {(DWORD)MK_E_INVALIDEXTENSION, "Bad extension for file"},
    {(DWORD)MK_E_CANTOPENFILE, "Moniker cannot open file"},
    {(DWORD)STG_E_FILENOTFOUND, "%1 could not be found."},
    {(DWORD)RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    {0x800706BAu, "The RPC server is unavailable."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
};

TEST(FormatMessageTest, SystemTextsEndInCrLfInBothForms) {
  for (const MessageCase& c : kMessageCases) {
    std::string expected = std::string(c.text) + "\r\n";
    EXPECT_EQ(MessageA(c.id), expected) << std::hex << c.id;
    std::u16string wide(expected.begin(), expected.end());
    EXPECT_TRUE(MessageW(c.id) == wide) << std::hex << c.id;
  }
}

TEST(FormatMessageTest, Win32CodesAndTheirHresultsShareTheText) {
  const DWORD codes[] = {ERROR_SUCCESS,
                         ERROR_INVALID_FUNCTION,
                         ERROR_FILE_NOT_FOUND,
                         ERROR_PATH_NOT_FOUND,
                         ERROR_ACCESS_DENIED,
                         ERROR_INVALID_HANDLE,
                         ERROR_NOT_ENOUGH_MEMORY,
                         ERROR_OUTOFMEMORY,
                         ERROR_INVALID_PARAMETER,
                         ERROR_INSUFFICIENT_BUFFER,
                         ERROR_MR_MID_NOT_FOUND,
                         ERROR_INVALID_FLAGS,
                         ERROR_NO_UNICODE_TRANSLATION,
                         RPC_S_SERVER_UNAVAILABLE};
  for (DWORD code : codes) {
    std::string plain = MessageA(code);
    EXPECT_NE(plain, "<failed>") << code;
    EXPECT_EQ(plain.substr(plain.size() - 2), "\r\n") << code;
    EXPECT_EQ(MessageA(0x80070000u | code), plain) << code;
  }
}

TEST(FormatMessageTest, UnknownCodeFailsWithMidNotFound) {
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
  EXPECT_EQ(MessageA((DWORD)E_FAIL, kSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK), "Unspecified error ");
}

TEST(FormatMessageTest, UnsupportedFormsFailWithInvalidParameter) {
  char buffer[128];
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
    EXPECT_EQ(FormatMessageA(row.flags, "text", row.id, 0, row.buffer, 128, nullptr), 0u)
        << row.name;
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << row.name;
  }
  /* A text without inserts needs no FORMAT_MESSAGE_IGNORE_INSERTS. */
  EXPECT_EQ(MessageA((DWORD)E_FAIL, FORMAT_MESSAGE_FROM_SYSTEM), "Unspecified error\r\n");
}

}  // namespace
