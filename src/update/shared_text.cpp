#include "update/shared_text.hpp"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace tl::update {

namespace {

struct Texts {
  std::mutex mutex;                                         // guards both members
  std::deque<std::string> texts;                            // never moved once added
  std::unordered_map<std::string_view, std::uint32_t> ids;  // views of `texts`
};

// Never destroyed: entries may still be read while static objects are torn down.
Texts& texts() {
  static Texts* all = new Texts;
  return *all;
}

}  // namespace

SharedText::SharedText(std::string_view text) {
  Texts& t = texts();
  std::lock_guard lock(t.mutex);
  if (auto it = t.ids.find(text); it != t.ids.end()) {
    id_ = it->second;
    return;
  }
  const std::string& kept = t.texts.emplace_back(text);
  id_ = static_cast<std::uint32_t>(t.texts.size());
  t.ids.emplace(kept, id_);
}

const std::string& SharedText::operator*() const {
  static const std::string kEmpty;
  if (id_ == 0) return kEmpty;
  Texts& t = texts();
  std::lock_guard lock(t.mutex);
  return t.texts[id_ - 1];
}

}  // namespace tl::update
