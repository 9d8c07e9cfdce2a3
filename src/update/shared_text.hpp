#pragma once
// Text that many holders share and nobody changes, in 4 bytes: the file base address of a
// document, held by each of its entries. Equal texts are kept once, for the life of the process
// (a launcher meets a handful of them: one per document address and base), so copying one is
// copying a number. Any thread may make and read them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tl::update {

class SharedText {
 public:
  SharedText() = default;  // no text
  explicit SharedText(std::string_view text);

  explicit operator bool() const { return id_ != 0; }
  // Valid for the life of the process.
  const std::string& operator*() const;
  const std::string* operator->() const { return &**this; }

 private:
  std::uint32_t id_ = 0;  // 1 + the index of the text; 0: none
};

}  // namespace tl::update
