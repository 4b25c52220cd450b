// A read-only table whose copies share one array: a parameter set's address
// tables travel with every picture decoded with it without being copied (the
// z-scan table alone is about half a megabyte at 1080p).
#ifndef VORLAN_HEVC_SHARED_TABLE_H
#define VORLAN_HEVC_SHARED_TABLE_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vorlan::hevc {

template <typename T>
class shared_table {
 public:
  shared_table() = default;
  explicit shared_table(std::vector<T> values)
      : values_(std::make_shared<const std::vector<T>>(std::move(values))),
        data_(values_->data()),
        size_(values_->size()) {}

  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  std::shared_ptr<const std::vector<T>> values_;
  // values_->data(), kept here so that a lookup reads one pointer.
  const T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vorlan::hevc

#endif
