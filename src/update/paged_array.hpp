#pragma once
// A sequence that grows a page at a time. Growth never copies what is held and never more than
// doubles it for a moment, and a sequence holds at most one page it does not use, where a vector
// grown by doubling (or reserved from an estimate) may hold as much again as it uses. Indexing
// costs one load more than a vector's. For large tables of small records.

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace tl::update {

template <class T, std::size_t kPerPage = 64 * 1024 / sizeof(T)>
class PagedArray {
  static_assert(kPerPage > 0);

 public:
  PagedArray() = default;
  PagedArray(const PagedArray& o) { *this = o; }
  PagedArray& operator=(const PagedArray& o) {
    if (this == &o) return *this;
    clear();
    for (std::size_t i = 0; i < o.size(); ++i) push_back(o[i]);
    return *this;
  }
  PagedArray(PagedArray&&) noexcept = default;
  PagedArray& operator=(PagedArray&&) noexcept = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return pages_[i / kPerPage][i % kPerPage]; }
  const T& operator[](std::size_t i) const { return pages_[i / kPerPage][i % kPerPage]; }
  T& back() { return (*this)[size_ - 1]; }

  T& push_back(const T& value) {
    if (size_ == pages_.size() * kPerPage) pages_.push_back(std::make_unique<T[]>(kPerPage));
    T& slot = (*this)[size_];
    slot = value;
    ++size_;
    return slot;
  }
  void pop_back() {
    --size_;
    (*this)[size_] = T{};
    if (size_ % kPerPage == 0) pages_.pop_back();
  }
  void clear() {
    pages_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<T[]>> pages_;
  std::size_t size_ = 0;
};

}  // namespace tl::update
