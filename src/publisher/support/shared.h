/*
** Shared<T>: a value held once by every record that has the same one, and
** copied only when one of them changes its own (copy on write).
**
** A file named many times gives many documents whose facts are the same;
** each document's record holds its facts through Shared, so that the book
** costs memory by the distinct files, not by the names. Reads go through
** get() (or the conversions and container forwards below); Edit() gives
** the record a value of its own first when others share it. Records that
** share a value are not changed on several threads at once.
*/
#ifndef QV_PUBLISHER_SUPPORT_SHARED_H
#define QV_PUBLISHER_SUPPORT_SHARED_H

#include <memory>
#include <utility>

namespace pub {

template <class T>
class Shared {
 public:
  Shared() = default;
  Shared(T value) { *this = std::move(value); }
  /* a value of this record's own: an empty one holds nothing */
  Shared& operator=(T value) {
    if (value.empty())
      value_.reset();
    else
      value_ = std::make_shared<T>(std::move(value));
    return *this;
  }

  const T& get() const { return value_ ? *value_ : Empty(); }
  operator const T&() const { return get(); }
  const T* operator->() const { return &get(); }
  auto begin() const { return get().begin(); }
  auto end() const { return get().end(); }
  size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  template <class K>
  decltype(auto) operator[](const K& k) const {
    return get()[k];
  }
  bool operator==(const T& other) const { return get() == other; }
  bool operator==(const Shared& other) const {
    return value_ == other.value_ || get() == other.get();
  }
  /* whether other holds this very value, not only an equal one */
  bool SameAs(const Shared& other) const { return value_ == other.value_; }

  /* this record's value becomes the empty one */
  void clear() { value_.reset(); }

  /* the value to change, this record's own */
  T& Edit() {
    if (!value_)
      value_ = std::make_shared<T>();
    else if (value_.use_count() > 1)
      value_ = std::make_shared<T>(*value_);
    return *value_;
  }

 private:
  static const T& Empty() {
    static const T empty{};
    return empty;
  }
  std::shared_ptr<T> value_;
};

}  // namespace pub

#endif /* QV_PUBLISHER_SUPPORT_SHARED_H */
