/*
** The ready IEnumVARIANT of the dispatch helper: an enumerator over copies
** of a list of VARIANTs, for collections' DISPID_NEWENUM members.
*/
#include <atomic>
#include <mutex>
#include <new>

#include "platform/alloc.h"
#include "platform/dispatch.h"

namespace plat {
namespace {

/* The copied items, shared by an enumerator and its clones. */
struct ItemBlock {
  std::atomic<ULONG> refs;
  ULONG count;
  VARIANT items[1]; /* count of them (at least one slot allocated) */
};

/* A new block holding VariantCopy copies of items; null on failure, with
 *hr set to E_OUTOFMEMORY or the copy's HRESULT. */
ItemBlock* NewItemBlock(const VARIANT* items, ULONG count, HRESULT* hr) {
  size_t slots = count == 0 ? 1 : count;
  void* memory = Alloc(offsetof(ItemBlock, items) + slots * sizeof(VARIANT));
  if (memory == nullptr) {
    *hr = E_OUTOFMEMORY;
    return nullptr;
  }
  ItemBlock* block = new (memory) ItemBlock;
  block->refs.store(1, std::memory_order_relaxed);
  block->count = count;
  for (ULONG i = 0; i < count; i++) {
    VariantInit(&block->items[i]);
    *hr = VariantCopy(&block->items[i], &items[i]);
    if (FAILED(*hr)) {
      for (ULONG k = 0; k < i; k++) VariantClear(&block->items[k]);
      Free(memory);
      return nullptr;
    }
  }
  *hr = S_OK;
  return block;
}

void ReleaseItemBlock(ItemBlock* block) {
  if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  for (ULONG i = 0; i < block->count; i++) VariantClear(&block->items[i]);
  Free(block);
}

/* The enumerator: a position over a shared item block. */
class EnumVariant final : public IEnumVARIANT {
 public:
  EnumVariant(ItemBlock* block, ULONG position) : block_(block), position_(position) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** ppEnum) override;

  /* A new enumerator (one reference) taking over one reference of block. */
  static HRESULT Make(ItemBlock* block, ULONG position, IEnumVARIANT** out);

 protected:
  ~EnumVariant() { ReleaseItemBlock(block_); }

 private:
  ItemBlock* block_;
  std::mutex lock_; /* guards position_ */
  ULONG position_;
  std::atomic<ULONG> refs_{1};
};

HRESULT EnumVariant::Make(ItemBlock* block, ULONG position, IEnumVARIANT** out) {
  void* memory = Alloc(sizeof(EnumVariant));
  if (memory == nullptr) {
    ReleaseItemBlock(block);
    return E_OUTOFMEMORY;
  }
  *out = new (memory) EnumVariant(block, position);
  return S_OK;
}

HRESULT EnumVariant::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IEnumVARIANT) {
    *ppv = static_cast<IEnumVARIANT*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG EnumVariant::Release() {
  ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    this->~EnumVariant();
    Free(this);
  }
  return left;
}

/*
** Copies up to celt items into rgVar (each VARIANT initialised first).
** S_OK when celt were fetched, S_FALSE when fewer. pCeltFetched may be
** null only when celt is 1 (E_INVALIDARG otherwise, as on Windows). A
** failed copy clears what was fetched and leaves the position alone.
*/
HRESULT EnumVariant::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
  if (pCeltFetched != nullptr) *pCeltFetched = 0;
  if ((pCeltFetched == nullptr && celt != 1) || (rgVar == nullptr && celt > 0)) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::mutex> guard(lock_);
  ULONG left = block_->count - position_;
  ULONG fetched = celt < left ? celt : left;
  for (ULONG i = 0; i < fetched; i++) {
    VariantInit(&rgVar[i]);
    HRESULT hr = VariantCopy(&rgVar[i], &block_->items[position_ + i]);
    if (FAILED(hr)) {
      for (ULONG k = 0; k <= i; k++) VariantClear(&rgVar[k]);
      return hr;
    }
  }
  position_ += fetched;
  if (pCeltFetched != nullptr) *pCeltFetched = fetched;
  return fetched == celt ? S_OK : S_FALSE;
}

/* S_OK when celt items were skipped, S_FALSE when the end came first. */
HRESULT EnumVariant::Skip(ULONG celt) {
  std::lock_guard<std::mutex> guard(lock_);
  ULONG left = block_->count - position_;
  if (celt > left) {
    position_ = block_->count;
    return S_FALSE;
  }
  position_ += celt;
  return S_OK;
}

HRESULT EnumVariant::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  position_ = 0;
  return S_OK;
}

/* A new enumerator over the same items at the same position. */
HRESULT EnumVariant::Clone(IEnumVARIANT** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  ULONG position = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    position = position_;
  }
  block_->refs.fetch_add(1, std::memory_order_relaxed);
  return Make(block_, position, ppEnum);
}

}  // namespace

/* E_POINTER for a null out, E_INVALIDARG for items null with a count,
   E_OUTOFMEMORY or VariantCopy's failure when the copies cannot be made. */
HRESULT CreateEnumVariant(const VARIANT* items, ULONG count, IEnumVARIANT** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (items == nullptr && count > 0) return E_INVALIDARG;
  HRESULT hr = S_OK;
  ItemBlock* block = NewItemBlock(items, count, &hr);
  if (block == nullptr) return hr;
  return EnumVariant::Make(block, 0, out);
}

}  // namespace plat
