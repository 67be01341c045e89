/*
** "Scripting.Dictionary", the one class the layer serves itself, as Windows
** serves it from its scripting runtime: keys in insertion order with an item
** each. Add, Item (the default member; reading a missing key adds it with an
** empty item, as on Windows), Exists, Remove, RemoveAll, Count, _NewEnum
** (the keys). Keys compare as Windows compares them in binary mode: texts
** by their code units, numbers by value whatever their type, objects by
** identity. Keys and Items (arrays) and CompareMode are not offered.
*/
#include <math.h>

#include <new>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/sysclasses.h"

namespace {

/* Runtime error numbers of the scripting runtime, raised as wCode. */
const WORD kKeyExists = 457;  /* "This key is already associated ..." */
const WORD kNotFound = 32811; /* "Element not found" */
const WORD kInvalidKey = 5;   /* "Invalid procedure call or argument" */
const OLECHAR kSource[] = u"Scripting.Dictionary";

/* What a key is compared by: its kind and its value in that kind. */
struct KeyValue {
  enum Kind { kText, kNumber, kObject } kind = kNumber;
  std::u16string text;
  double number = 0;
  IUnknown* object = nullptr; /* identity only: no reference */

  bool operator==(const KeyValue& other) const {
    if (kind != other.kind) return false;
    if (kind == kText) return text == other.text;
    if (kind == kNumber) return number == other.number;
    return object == other.object;
  }
};

/* The comparable form of key; E_INVALIDARG for arrays and other kinds a key
   cannot be (a missing argument, an error value). */
HRESULT KeyOf(const VARIANT& key, KeyValue* out) {
  switch (key.vt) {
    case VT_BSTR:
      out->kind = KeyValue::kText;
      out->text.assign(key.bstrVal != nullptr ? key.bstrVal : u"", SysStringLen(key.bstrVal));
      return S_OK;
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      out->kind = KeyValue::kObject;
      out->object = nullptr;
      if (key.punkVal != nullptr) {
        /* identity is the IUnknown pointer */
        if (FAILED(key.punkVal->QueryInterface(IID_IUnknown, (void**)&out->object))) {
          return E_INVALIDARG;
        }
        out->object->Release();
      }
      return S_OK;
    }
    case VT_EMPTY:
      out->kind = KeyValue::kNumber;
      out->number = 0;
      return S_OK;
    default: {
      VARIANT number;
      VariantInit(&number);
      if (FAILED(VariantChangeType(&number, &key, 0, VT_R8))) return E_INVALIDARG;
      out->kind = KeyValue::kNumber;
      out->number = number.dblVal;
      return isnan(out->number) ? E_INVALIDARG : S_OK;
    }
  }
}

class Dictionary final : public plat::DispatchObject {
 public:
  Dictionary();

  /* The entry of key, or -1. */
  long Find(const KeyValue& key) const {
    for (size_t i = 0; i < keys_.size(); i++) {
      if (keys_[i] == key) return (long)i;
    }
    return -1;
  }

  std::vector<KeyValue> keys_;
  std::vector<VARIANT> keyVariants_; /* the keys as given, for _NewEnum */
  std::vector<VARIANT> items_;

 protected:
  ~Dictionary() override { RemoveAll(); }

 public:
  void RemoveAll() {
    for (VARIANT& v : keyVariants_) VariantClear(&v);
    for (VARIANT& v : items_) VariantClear(&v);
    keys_.clear();
    keyVariants_.clear();
    items_.clear();
  }
  void RemoveAt(size_t i) {
    VariantClear(&keyVariants_[i]);
    VariantClear(&items_[i]);
    keys_.erase(keys_.begin() + (ptrdiff_t)i);
    keyVariants_.erase(keyVariants_.begin() + (ptrdiff_t)i);
    items_.erase(items_.begin() + (ptrdiff_t)i);
  }
  /* Appends key with item (both copied); the entry's index or a failure. */
  HRESULT Append(const KeyValue& key, const VARIANT& keyVariant, const VARIANT* item) {
    VARIANT k, v;
    VariantInit(&k);
    VariantInit(&v);
    HRESULT hr = VariantCopy(&k, &keyVariant);
    if (SUCCEEDED(hr) && item != nullptr) hr = VariantCopy(&v, item);
    if (FAILED(hr)) {
      VariantClear(&k);
      VariantClear(&v);
      return hr;
    }
    keys_.push_back(key);
    keyVariants_.push_back(k);
    items_.push_back(v);
    return S_OK;
  }
};

Dictionary* Self(plat::DispatchObject* self) { return static_cast<Dictionary*>(self); }

/* Argument i as a key: its value (references followed) and its comparable
   form. The caller clears *value. */
HRESULT KeyArg(const plat::DispCall& call, UINT i, VARIANT* value, KeyValue* key) {
  VariantInit(value);
  HRESULT hr = call.Arg(i, VT_VARIANT, value);
  if (FAILED(hr)) return hr;
  if (FAILED(KeyOf(*value, key))) {
    return call.RaiseCode(kSource, u"Invalid procedure call or argument", kInvalidKey);
  }
  return S_OK;
}

HRESULT AddHandler(plat::DispatchObject* self, plat::DispCall& call) {
  VARIANT keyVariant, item;
  KeyValue key;
  VariantInit(&item);
  HRESULT hr = call.ExpectArgs(2, 2);
  if (FAILED(hr)) return hr;
  hr = KeyArg(call, 0, &keyVariant, &key);
  if (SUCCEEDED(hr)) hr = call.Arg(1, VT_VARIANT, &item);
  if (SUCCEEDED(hr) && Self(self)->Find(key) >= 0) {
    hr = call.RaiseCode(kSource,
                        u"This key is already associated with an element of this "
                        u"collection",
                        kKeyExists);
  }
  if (SUCCEEDED(hr)) hr = Self(self)->Append(key, keyVariant, &item);
  VariantClear(&keyVariant);
  VariantClear(&item);
  return hr;
}

/* Item(key) reads (adding a missing key with an empty item) or, as a put,
   sets the key's item (adding the key when missing). */
HRESULT ItemHandler(plat::DispatchObject* self, plat::DispCall& call) {
  Dictionary* dict = Self(self);
  VARIANT keyVariant, value;
  KeyValue key;
  VariantInit(&value);
  HRESULT hr = call.ExpectArgs(1, 1);
  if (FAILED(hr)) return hr;
  hr = KeyArg(call, 0, &keyVariant, &key);
  if (SUCCEEDED(hr) && call.IsPut()) hr = call.PutValue(VT_VARIANT, &value);
  long at = SUCCEEDED(hr) ? dict->Find(key) : -1;
  if (SUCCEEDED(hr) && at < 0) {
    hr = dict->Append(key, keyVariant, nullptr);
    at = (long)dict->items_.size() - 1;
  }
  if (SUCCEEDED(hr) && call.IsPut()) {
    VARIANT copy;
    VariantInit(&copy);
    hr = VariantCopy(&copy, &value);
    if (SUCCEEDED(hr)) {
      VariantClear(&dict->items_[(size_t)at]);
      dict->items_[(size_t)at] = copy;
    }
  } else if (SUCCEEDED(hr)) {
    hr = call.ReturnVariant(&dict->items_[(size_t)at]);
  }
  VariantClear(&keyVariant);
  VariantClear(&value);
  return hr;
}

HRESULT ExistsHandler(plat::DispatchObject* self, plat::DispCall& call) {
  VARIANT keyVariant;
  KeyValue key;
  HRESULT hr = call.ExpectArgs(1, 1);
  if (FAILED(hr)) return hr;
  hr = KeyArg(call, 0, &keyVariant, &key);
  if (SUCCEEDED(hr)) hr = call.ReturnBool(Self(self)->Find(key) >= 0);
  VariantClear(&keyVariant);
  return hr;
}

HRESULT RemoveHandler(plat::DispatchObject* self, plat::DispCall& call) {
  VARIANT keyVariant;
  KeyValue key;
  HRESULT hr = call.ExpectArgs(1, 1);
  if (FAILED(hr)) return hr;
  hr = KeyArg(call, 0, &keyVariant, &key);
  long at = SUCCEEDED(hr) ? Self(self)->Find(key) : -1;
  if (SUCCEEDED(hr) && at < 0) hr = call.RaiseCode(kSource, u"Element not found", kNotFound);
  if (SUCCEEDED(hr)) Self(self)->RemoveAt((size_t)at);
  VariantClear(&keyVariant);
  return hr;
}

HRESULT RemoveAllHandler(plat::DispatchObject* self, plat::DispCall& call) {
  HRESULT hr = call.ExpectArgs(0, 0);
  if (SUCCEEDED(hr)) Self(self)->RemoveAll();
  return hr;
}

HRESULT CountHandler(plat::DispatchObject* self, plat::DispCall& call) {
  HRESULT hr = call.ExpectArgs(0, 0);
  if (SUCCEEDED(hr)) hr = call.ReturnLong((LONG)Self(self)->keys_.size());
  return hr;
}

HRESULT NewEnumHandler(plat::DispatchObject* self, plat::DispCall& call) {
  HRESULT hr = call.ExpectArgs(0, 0);
  if (FAILED(hr)) return hr;
  const std::vector<VARIANT>& keys = Self(self)->keyVariants_;
  return call.ReturnNewEnum(keys.data(), (ULONG)keys.size());
}

const WORD kGetOrCall = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

const plat::DispMember kMembers[] = {
    {u"Item", DISPID_VALUE, kGetOrCall | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF,
     ItemHandler},
    {u"Add", 1, DISPATCH_METHOD, AddHandler},
    {u"Count", 2, kGetOrCall, CountHandler},
    {u"Exists", 3, kGetOrCall, ExistsHandler},
    {u"Remove", 4, DISPATCH_METHOD, RemoveHandler},
    {u"RemoveAll", 5, DISPATCH_METHOD, RemoveAllHandler},
    {u"_NewEnum", DISPID_NEWENUM, kGetOrCall, NewEnumHandler},
};

Dictionary::Dictionary() : DispatchObject(kMembers, sizeof kMembers / sizeof *kMembers) {}

HRESULT CreateDictionary(REFIID riid, void** ppv) {
  Dictionary* dict = new (std::nothrow) Dictionary();
  if (dict == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = dict->QueryInterface(riid, ppv);
  dict->Release();
  return hr;
}

}  // namespace

/* {EE09B103-97E0-11CF-978F-00A02463E06F}, the class's CLSID on Windows. */
const CLSID plat::CLSID_Dictionary = {
    0xEE09B103, 0x97E0, 0x11CF, {0x97, 0x8F, 0x00, 0xA0, 0x24, 0x63, 0xE0, 0x6F}};

const plat::SystemClass plat::kSystemClasses[] = {
    {&plat::CLSID_Dictionary, u"Scripting.Dictionary", CreateDictionary},
};
const size_t plat::kSystemClassCount = sizeof plat::kSystemClasses / sizeof *plat::kSystemClasses;
