/*
** The call library against a real automation server of the system,
** Scripting.Dictionary: creation, property get and put, methods, the key
** enumeration through _NewEnum, and the error records of failed calls.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autocall/autocall.h"

namespace {

/* dhStartup with COM and a fresh Dictionary; both undone afterwards. */
class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(dhStartup(TRUE, FALSE)));
    ASSERT_EQ(dhCreateObject(L"Scripting.Dictionary", nullptr, &dict_), S_OK);
    ASSERT_NE(dict_, nullptr);
  }
  void TearDown() override {
    if (dict_ != nullptr) {
      EXPECT_EQ(dict_->Release(), 0u);
    }
    dhShutdown(TRUE);
  }

  /* The object's reference count, left as it was. */
  ULONG Refs() {
    dict_->AddRef();
    return dict_->Release();
  }

  /* The rendered record of the thread's last failure (fixed font). */
  std::string Rendered() {
    char text[1024];
    EXPECT_EQ(dhFormatErrorA(nullptr, text, sizeof text, TRUE), S_OK);
    return text;
  }

  IDispatch* dict_ = nullptr;
};

/* Text results come back as ANSI copies the caller frees. */
std::string GetText(IDispatch* object, const wchar_t* call, const char* key) {
  LPSTR text = nullptr;
  HRESULT hr = dhGetValue(L"%s", &text, object, call, key);
  std::string out = SUCCEEDED(hr) && text != nullptr ? text : "(failed)";
  SysFreeString(reinterpret_cast<BSTR>(text));
  return out;
}

TEST_F(DictionaryTest, AddCountItemPutAndExists) {
  ULONG refs = Refs();
  /* Text comparison must be chosen while the dictionary is empty. */
  EXPECT_EQ(dhPutValue(dict_, L".CompareMode = %d", 1), S_OK);
  LONG mode = -1;
  EXPECT_EQ(dhGetValue(L"%d", &mode, dict_, L".CompareMode"), S_OK);
  EXPECT_EQ(mode, 1);

  EXPECT_EQ(dhCallMethod(dict_, L".Add(%s, %s)", "apple", "red"), S_OK);
  EXPECT_EQ(dhCallMethod(dict_, L".Add(%S, %d)", L"plum", 7), S_OK);
  EXPECT_EQ(dhCallMethod(dict_, L".Add(%s, %e)", "pear", 2.5), S_OK);
  LONG count = 0;
  EXPECT_EQ(dhGetValue(L"%d", &count, dict_, L".Count"), S_OK);
  EXPECT_EQ(count, 3);

  /* Text comparison finds the key whatever its case; numbers read as text. */
  EXPECT_EQ(GetText(dict_, L".Item(%s)", "APPLE"), "red");
  EXPECT_EQ(GetText(dict_, L".Item(%s)", "plum"), "7");
  double pear = 0;
  EXPECT_EQ(dhGetValue(L"%e", &pear, dict_, L".Item(%s)", "pear"), S_OK);
  EXPECT_EQ(pear, 2.5);

  /* A put with an argument: the key positional, the value named. */
  EXPECT_EQ(dhPutValue(dict_, L".Item(%s) = %s", "plum", "purple"), S_OK);
  EXPECT_EQ(GetText(dict_, L".Item(%s)", "Plum"), "purple");

  BOOL found = FALSE;
  EXPECT_EQ(dhGetValue(L"%b", &found, dict_, L".Exists(%s)", "Pear"), S_OK);
  EXPECT_EQ(found, -1);
  EXPECT_EQ(dhGetValue(L"%b", &found, dict_, L".Exists(%s)", "cherry"), S_OK);
  EXPECT_EQ(found, FALSE);
  EXPECT_EQ(Refs(), refs) << "calls leave the object's reference count alone";
}

TEST_F(DictionaryTest, NewEnumGivesTheKeysInOrder) {
  const char* keys[] = {"one", "two", "three"};
  for (int i = 0; i < 3; i++) EXPECT_EQ(dhCallMethod(dict_, L".Add(%s, %d)", keys[i], i), S_OK);
  ULONG refs = Refs();

  /* The member answers with an IUnknown, not an IDispatch. */
  VARIANT raw;
  VariantInit(&raw);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  ASSERT_EQ(dict_->Invoke(DISPID_NEWENUM, IID_NULL, LOCALE_USER_DEFAULT,
                          DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &raw, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(raw.vt, VT_UNKNOWN);
  VariantClear(&raw);

  IEnumVARIANT* keysEnum = nullptr;
  ASSERT_EQ(dhEnumBegin(&keysEnum, dict_, nullptr), S_OK);
  ASSERT_NE(keysEnum, nullptr);
  std::vector<std::string> seen;
  VARIANT key; /* left uninitialised, as callers do */
  HRESULT hr;
  while ((hr = dhEnumNextVariant(keysEnum, &key)) == S_OK) {
    EXPECT_EQ(key.vt, VT_BSTR);
    if (key.vt == VT_BSTR) {
      LPSTR text = nullptr;
      EXPECT_EQ(dhBstrToAnsi(key.bstrVal, &text), S_OK);
      seen.push_back(text != nullptr ? text : "");
      SysFreeString(reinterpret_cast<BSTR>(text));
    }
    VariantClear(&key);
  }
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(keysEnum->Release(), 0u);
  EXPECT_EQ(Refs(), refs);

  /* Items is an array, not a collection object: it does not enumerate. */
  keysEnum = nullptr;
  ASSERT_EQ(dhEnumBegin(&keysEnum, dict_, L".Items"), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(keysEnum, nullptr);
}

TEST_F(DictionaryTest, UnknownMemberIsRecordedAndRendered) {
  EXPECT_EQ(dhCallMethod(dict_, L".NoSuchMember(%d)", 1), DISP_E_UNKNOWNNAME);
  ErrorRecord* record = nullptr;
  ASSERT_EQ(dhGetErrorRecord(&record), S_OK);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->hresult, DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(record->fromDispatch);
  EXPECT_EQ(std::wstring(record->memberName), L"NoSuchMember");
  EXPECT_EQ(std::wstring(record->callText), L".NoSuchMember(%d)");
  EXPECT_EQ(std::wstring(record->outerFunction), L"CallMethod");
  EXPECT_EQ(std::wstring(record->failingFunction), L"InvokeArray");
  EXPECT_EQ(Rendered(),
            "Member:   .NoSuchMember(%d)\r\n"
            "Function: CallMethod\r\n"
            "Error In: InvokeArray\r\n"
            "Error:    Object doesn't support this property or method: 'NoSuchMember'\r\n"
            "Code:     80020006\r\n"
            "Source:   IDispatch Interface");
}

/* The server raises with an EXCEPINFO that holds only an scode: the record
   shows that code, and the text comes from the library's defaults. */
TEST_F(DictionaryTest, RaisingCallCarriesTheScode) {
  EXPECT_EQ(dhCallMethod(dict_, L".Add(%s, %d)", "key", 1), S_OK);
  EXPECT_EQ(dhCallMethod(dict_, L".Add(%s, %d)", "key", 2), DISP_E_EXCEPTION);
  ErrorRecord* record = nullptr;
  ASSERT_EQ(dhGetErrorRecord(&record), S_OK);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->hresult, DISP_E_EXCEPTION);
  EXPECT_TRUE(record->fromDispatch);
  EXPECT_EQ(std::wstring(record->memberName), L"Add");
  const DWORD kKeyAlreadyExists = 0x800A01C9; /* "This key is already associated..." */
  EXPECT_EQ(record->exceptionCode, kKeyAlreadyExists);
  std::string text = Rendered();
  EXPECT_EQ(text.rfind("Member:   .Add(%s, %d)\r\nFunction: CallMethod\r\n", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nCode:     800a01c9\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nSource:   "), std::string::npos) << text;

  /* The duplicate was not added; the dictionary goes on working. */
  LONG count = 0;
  EXPECT_EQ(dhGetValue(L"%d", &count, dict_, L".Count"), S_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(DictionaryTest, UnknownClassFailsCreation) {
  IDispatch* other = reinterpret_cast<IDispatch*>(1);
  EXPECT_EQ(dhCreateObject(L"Scripting.NoSuchClass", nullptr, &other), CO_E_CLASSSTRING);
  ErrorRecord* record = nullptr;
  ASSERT_EQ(dhGetErrorRecord(&record), S_OK);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->hresult, CO_E_CLASSSTRING);
  EXPECT_EQ(std::wstring(record->callText), L"Scripting.NoSuchClass");
}

}  // namespace
