#include "update/manifest_json.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

namespace tl::update {

namespace {

using Sax = nlohmann::json;

// Where the value that follows a member name goes.
struct SkipValue {};
struct FilesSlot {
  std::vector<FileEntry>* files;
};
struct LauncherSlot {
  std::optional<LauncherUpdate>* launcher;
};
struct ChunksSlot {
  std::vector<Digest>* chunks;
};
using Target = std::variant<SkipValue, std::string*, Digest*, std::uint64_t*, std::uint32_t*, bool*,
                            std::vector<std::string>*, ChunksSlot, FilesSlot, LauncherSlot>;

enum class Frame { kRoot, kEntry, kLauncher, kFiles, kStrings, kChunks, kSkip };

Target entry_target(FileEntry& e, std::string_view key) {
  if (key == "path") return &e.path;
  if (key == "size") return &e.size;
  if (key == "sha256") return &e.sha256;
  if (key == "url") return &e.url;
  if (key == "enc") return &e.enc;
  if (key == "encSize") return &e.enc_size;
  if (key == "encSha256") return &e.enc_sha256;
  if (key == "optional") return &e.optional;
  if (key == "chunk") return &e.chunk;
  if (key == "chunks") return ChunksSlot{&e.chunks};
  return SkipValue{};
}

Target launcher_target(LauncherUpdate& l, std::string_view key) {
  if (key == "version") return &l.version;
  if (key == "url") return &l.url;
  if (key == "sha256") return &l.sha256;
  if (key == "size") return &l.size;
  if (key == "notes") return &l.notes;
  if (key == "required") return &l.required;
  return SkipValue{};
}

Target root_target(Manifest& m, std::string_view key) {
  if (key == "format") return &m.format;
  if (key == "version") return &m.version;
  if (key == "generated") return &m.generated;
  if (key == "baseUrl") return &m.base_url;
  if (key == "files") return FilesSlot{&m.files};
  if (key == "delete") return &m.delete_paths;
  if (key == "protect") return &m.protect;
  if (key == "seed") return &m.seed;
  if (key == "sync") return &m.sync;
  if (key == "dirs") return &m.dirs;
  if (key == "launcher") return LauncherSlot{&m.launcher};
  if (key == "required") return &m.required;
  if (key == "notes") return &m.notes;
  if (key == "overlays") return &m.overlays;
  return SkipValue{};
}

Target root_target(Overlay& o, std::string_view key) {
  if (key == "format") return &o.format;
  if (key == "revision") return &o.revision;
  if (key == "generated") return &o.generated;
  if (key == "baseUrl") return &o.base_url;
  if (key == "files") return FilesSlot{&o.files};
  if (key == "delete") return &o.delete_paths;
  return SkipValue{};
}

// The SAX consumer. Each callback returns false to stop the parse as invalid.
template <class Doc>
class Reader {
 public:
  explicit Reader(Doc& doc) : doc_(doc) {}

  bool null() {
    if (in_skip()) return true;
    if (!in_object()) return false;
    if (std::holds_alternative<SkipValue>(target_)) return true;
    if (auto* l = std::get_if<LauncherSlot>(&target_)) {
      l->launcher->reset();
      return true;
    }
    return false;
  }

  bool boolean(bool v) {
    if (in_skip()) return true;
    if (!in_object()) return false;
    if (std::holds_alternative<SkipValue>(target_)) return true;
    if (auto** b = std::get_if<bool*>(&target_)) {
      **b = v;
      return true;
    }
    return false;
  }

  bool number_integer(Sax::number_integer_t v) {
    // Non-negative numbers arrive as unsigned; a signed one is negative and fits no member.
    if (in_skip()) return true;
    if (!in_object()) return false;
    (void)v;
    return std::holds_alternative<SkipValue>(target_);
  }

  bool number_unsigned(Sax::number_unsigned_t v) {
    if (in_skip()) return true;
    if (!in_object()) return false;
    if (std::holds_alternative<SkipValue>(target_)) return true;
    if (auto** u = std::get_if<std::uint64_t*>(&target_)) {
      **u = v;
      return true;
    }
    if (auto** u = std::get_if<std::uint32_t*>(&target_)) {
      if (v > std::numeric_limits<std::uint32_t>::max()) return false;
      **u = static_cast<std::uint32_t>(v);
      return true;
    }
    return false;
  }

  bool number_float(Sax::number_float_t, const Sax::string_t&) {
    if (in_skip()) return true;
    return in_object() && std::holds_alternative<SkipValue>(target_);
  }

  bool string(Sax::string_t& v) {
    if (in_skip()) return true;
    if (frames_.empty()) return false;
    switch (frames_.back()) {
      case Frame::kStrings:
        strings_->push_back(std::move(v));
        return true;
      case Frame::kChunks:
        chunks_->push_back(Digest::parse(v));
        return true;
      case Frame::kFiles:
        return false;
      default:
        break;
    }
    if (std::holds_alternative<SkipValue>(target_)) return true;
    if (auto** s = std::get_if<std::string*>(&target_)) {
      **s = std::move(v);
      return true;
    }
    if (auto** d = std::get_if<Digest*>(&target_)) {
      **d = Digest::parse(v);
      return true;
    }
    return false;
  }

  bool binary(Sax::binary_t&) { return false; }

  bool start_object(std::size_t) {
    if (frames_.empty()) {
      if (started_) return false;
      started_ = true;
      frames_.push_back(Frame::kRoot);
      return true;
    }
    switch (frames_.back()) {
      case Frame::kSkip:
        frames_.push_back(Frame::kSkip);
        return true;
      case Frame::kFiles:
        files_->emplace_back();
        frames_.push_back(Frame::kEntry);
        return true;
      case Frame::kStrings:
      case Frame::kChunks:
        return false;
      default:
        break;
    }
    if (std::holds_alternative<SkipValue>(target_)) {
      frames_.push_back(Frame::kSkip);
      return true;
    }
    if (auto* l = std::get_if<LauncherSlot>(&target_)) {
      l->launcher->emplace();
      launcher_ = &**l->launcher;
      frames_.push_back(Frame::kLauncher);
      return true;
    }
    return false;
  }

  bool key(Sax::string_t& k) {
    switch (frames_.back()) {
      case Frame::kRoot:
        target_ = root_target(doc_, k);
        return true;
      case Frame::kEntry:
        target_ = entry_target(files_->back(), k);
        return true;
      case Frame::kLauncher:
        target_ = launcher_target(*launcher_, k);
        return true;
      default:
        return true;  // a skipped object
    }
  }

  bool end_object() {
    frames_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    if (frames_.empty()) return false;
    switch (frames_.back()) {
      case Frame::kSkip:
        frames_.push_back(Frame::kSkip);
        return true;
      case Frame::kStrings:
      case Frame::kChunks:
      case Frame::kFiles:
        return false;
      default:
        break;
    }
    if (std::holds_alternative<SkipValue>(target_)) {
      frames_.push_back(Frame::kSkip);
      return true;
    }
    if (auto** v = std::get_if<std::vector<std::string>*>(&target_)) {
      strings_ = *v;
      strings_->clear();
      frames_.push_back(Frame::kStrings);
      return true;
    }
    if (auto* c = std::get_if<ChunksSlot>(&target_)) {
      chunks_ = c->chunks;
      chunks_->clear();
      frames_.push_back(Frame::kChunks);
      return true;
    }
    if (auto* f = std::get_if<FilesSlot>(&target_)) {
      files_ = f->files;
      files_->clear();
      frames_.push_back(Frame::kFiles);
      return true;
    }
    return false;
  }

  bool end_array() {
    frames_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool in_skip() const { return !frames_.empty() && frames_.back() == Frame::kSkip; }
  // A scalar is acceptable only as the value of a member, never as the root or in our arrays.
  bool in_object() const {
    return !frames_.empty() && (frames_.back() == Frame::kRoot || frames_.back() == Frame::kEntry ||
                                frames_.back() == Frame::kLauncher);
  }

  Doc& doc_;
  std::vector<Frame> frames_;
  Target target_ = SkipValue{};
  bool started_ = false;
  std::vector<FileEntry>* files_ = nullptr;
  std::vector<std::string>* strings_ = nullptr;
  std::vector<Digest>* chunks_ = nullptr;
  LauncherUpdate* launcher_ = nullptr;
};

// An upper estimate of the number of file entries, so that the file list is allocated once
// instead of growing by doubling (which would briefly hold three times its final size).
std::size_t estimate_entries(std::string_view text) {
  static constexpr std::string_view kKey = "\"sha256\"";
  std::size_t count = 0;
  for (std::size_t pos = text.find(kKey); pos != std::string_view::npos;
       pos = text.find(kKey, pos + kKey.size())) {
    ++count;
  }
  // A usable entry holds a 64-digit hash, so a text cannot hold many more than this.
  return std::min(count, text.size() / 80 + 16);
}

template <class Doc>
std::optional<Doc> read_document(std::string_view text) {
  Doc doc;
  doc.files.reserve(estimate_entries(text));
  Reader<Doc> reader(doc);
  bool ok = false;
  try {
    ok = Sax::sax_parse(text.begin(), text.end(), &reader, Sax::input_format_t::json, true);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) return std::nullopt;
  return doc;
}

}  // namespace

std::optional<Manifest> read_manifest_json(std::string_view text) {
  return read_document<Manifest>(text);
}

std::optional<Overlay> read_overlay_json(std::string_view text) {
  return read_document<Overlay>(text);
}

}  // namespace tl::update
