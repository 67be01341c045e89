/*
** FormatMessageA/W for the system texts (en-US) of the HRESULTs and Win32
** codes the layer and the library meet, and LocalFree for their buffers.
*/
#include <string.h>

#include "platform/alloc.h"
#include "platform/ole.h"
#include "platform/testhooks.h"

/*
** The system's message texts. Win32 codes appear once, as plain codes;
** HRESULT_FROM_WIN32 of a code finds the same text. Texts are stored without
** their line end, which every lookup adds as CR LF.
*/
static const struct {
  DWORD id;
  const char* text;
} kMessages[] = {
    /* Win32 codes */
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {RPC_S_SERVER_UNAVAILABLE, "The RPC server is unavailable."},
    /* generic COM */
    {(DWORD)E_UNEXPECTED, "Catastrophic failure"},
    {(DWORD)E_NOTIMPL, "Not implemented"},
    {(DWORD)E_NOINTERFACE, "No such interface supported"},
    {(DWORD)E_POINTER, "Invalid pointer"},
    {(DWORD)E_ABORT, "Operation aborted"},
    {(DWORD)E_FAIL, "Unspecified error"},
    /* dispatch */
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
    /* classes, monikers, apartments, storage */
    {(DWORD)CLASS_E_NOAGGREGATION,
     "Class does not support aggregation (or class object is remote)"},
    {(DWORD)CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {(DWORD)REGDB_E_CLASSNOTREG, "Class not registered"},
    {(DWORD)MK_E_UNAVAILABLE, "Operation unavailable"},
    {(DWORD)MK_E_SYNTAX, "Invalid syntax"},
    {(DWORD)MK_E_INVALIDEXTENSION, "Bad extension for file"},
    {(DWORD)MK_E_CANTOPENFILE, "Moniker cannot open file"},
    {(DWORD)CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {(DWORD)CO_E_CLASSSTRING, "Invalid class string"},
    {(DWORD)CO_E_SERVER_EXEC_FAILURE, "Server execution failed"},
    {(DWORD)RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set."},
    {(DWORD)STG_E_FILENOTFOUND, "%1 could not be found."},
    {(DWORD)STG_E_PATHNOTFOUND, "The path %1 could not be found."},
    {(DWORD)STG_E_ACCESSDENIED, "Access Denied."},
};

BOOL PlatSystemMessageId(UINT n, DWORD* id) {
  if (id == nullptr || n >= sizeof kMessages / sizeof kMessages[0]) return FALSE;
  *id = kMessages[n].id;
  return TRUE;
}

/* The text for id, trying HRESULT_FROM_WIN32 codes as their Win32 code;
   null when there is none. */
static const char* LookUpMessage(DWORD id) {
  for (const auto& message : kMessages) {
    if (message.id == id) return message.text;
  }
  if ((id & 0xFFFF0000u) == ((DWORD)0x80000000u | (FACILITY_WIN32 << 16))) {
    return LookUpMessage(id & 0xFFFF);
  }
  return nullptr;
}

/* Whether text holds an insert (%1 to %99) that would need arguments. */
static bool HasInserts(const char* text) {
  for (const char* p = strchr(text, '%'); p != nullptr; p = strchr(p + 1, '%')) {
    if (p[1] >= '1' && p[1] <= '9') return true;
  }
  return false;
}

/* The flags this layer implements; the others are refused. */
static const DWORD kSupportedFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_MAX_WIDTH_MASK;

/*
** Finds the message for a FormatMessage call and composes it into out (room
** for 256 bytes) with its line end: CR LF, or one space when the width is
** FORMAT_MESSAGE_MAX_WIDTH_MASK (line breaks ignored). Returns the length,
** or 0 with the last error set: ERROR_INVALID_PARAMETER for flags or a form
** the layer does not implement (message strings, modules, line wrapping,
** inserts without FORMAT_MESSAGE_IGNORE_INSERTS), ERROR_MR_MID_NOT_FOUND
** for a code without a text.
*/
static size_t ComposeMessage(DWORD flags, DWORD id, char* out) {
  DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
  if ((flags & ~kSupportedFlags) || !(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
      (width != 0 && width != FORMAT_MESSAGE_MAX_WIDTH_MASK)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* text = LookUpMessage(id);
  if (text == nullptr) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS) && HasInserts(text)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t length = strlen(text);
  memcpy(out, text, length);
  const char* end = width == 0 ? "\r\n" : " ";
  memcpy(out + length, end, strlen(end) + 1);
  return length + strlen(end);
}

/*
** Delivers a composed message of `length` characters (ANSI bytes or wide
** units, terminator not counted) of `unit` bytes each: into the caller's
** buffer of nSize characters, or into a new buffer stored at *buffer when
** FORMAT_MESSAGE_ALLOCATE_BUFFER is set (at least nSize characters; freed
** with LocalFree). Returns the destination, or null with the last error set.
*/
static void* MessageDestination(DWORD flags, void* buffer, DWORD nSize, size_t length,
                                size_t unit) {
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    if (buffer == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    size_t count = length + 1 > nSize ? length + 1 : nSize;
    void* block = plat::Alloc(count * unit);
    if (block == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    *(void**)buffer = block;
    return block;
  }
  if (buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (nSize < length + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nullptr;
  }
  return buffer;
}

/*
** The system's text for dwMessageId (FORMAT_MESSAGE_FROM_SYSTEM), ending in
** CR LF. Only en-US texts exist, so dwLanguageId is not consulted, and
** Arguments is never read. Returns the characters stored without the
** terminator, or 0 with the last error set (see ComposeMessage, and
** ERROR_INSUFFICIENT_BUFFER when the text and terminator exceed nSize).
*/
extern "C" DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                DWORD dwLanguageId, LPSTR lpBuffer, DWORD nSize,
                                va_list* Arguments) {
  (void)lpSource, (void)dwLanguageId, (void)Arguments;
  char text[256];
  size_t length = ComposeMessage(dwFlags, dwMessageId, text);
  if (length == 0) return 0;
  char* out = (char*)MessageDestination(dwFlags, lpBuffer, nSize, length, sizeof(char));
  if (out == nullptr) return 0;
  memcpy(out, text, length + 1);
  return (DWORD)length;
}

/* As FormatMessageA, into UTF-16 (the texts are ASCII). */
extern "C" DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId,
                                DWORD dwLanguageId, LPWSTR lpBuffer, DWORD nSize,
                                va_list* Arguments) {
  (void)lpSource, (void)dwLanguageId, (void)Arguments;
  char text[256];
  size_t length = ComposeMessage(dwFlags, dwMessageId, text);
  if (length == 0) return 0;
  WCHAR* out = (WCHAR*)MessageDestination(dwFlags, lpBuffer, nSize, length, sizeof(WCHAR));
  if (out == nullptr) return 0;
  for (size_t i = 0; i <= length; i++) out[i] = (unsigned char)text[i];
  return (DWORD)length;
}

/* Frees a buffer FormatMessageA/W allocated; null (success) in every case. */
extern "C" HLOCAL LocalFree(HLOCAL hMem) {
  plat::Free(hMem);
  return nullptr;
}
