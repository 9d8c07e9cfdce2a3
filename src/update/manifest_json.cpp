/*
 * Turns JSON text into a Manifest or an Overlay in one forward pass. read_document sizes the file
 * list and calls the read_root overload for the document type, which matches a member's key and
 * has a JsonReader call or a helper write the value straight into the record. A false from a
 * reader is handed up through the enclosing callbacks to read_document, which then returns
 * nullopt, so a partly filled record does not reach the caller.
 */
#include "update/manifest_json.hpp"

#include <algorithm>

#include "update/json_reader.hpp"

namespace tl::update {

namespace {

bool read_strings(JsonReader& r, std::vector<std::string>& out) {
  out.clear();
  return r.read_array([&] { return r.read_string(out.emplace_back()); });
}

// A string that is no usable hash does not fail the document: the parse result is stored as it is,
// and validate_entries later drops an entry whose sha256 is not valid.
bool read_digest(JsonReader& r, Digest& out) {
  std::string_view hex;
  if (!r.read_string_view(hex)) return false;
  out = Digest::parse(hex);
  return true;
}

// `scratch` holds the decoded path before it is copied into the document's block of paths.
bool read_manifest_entry(JsonReader& r, FileEntry& e, PathBlock& paths, std::string& scratch) {
  return r.read_object([&](std::string_view key) {
    if (key == "path") {
      if (!r.read_string(scratch)) return false;
      e.path = paths.add(scratch);
      return true;
    }
    if (key == "size") return r.read_u64(e.size);
    if (key == "sha256") return read_digest(r, e.sha256);
    if (key == "optional") return r.read_bool(e.optional);
    // edit() allocates the FileTransfer on first use, so an entry with none of the transfer
    // members keeps a null pointer and costs no allocation.
    if (key == "url") return r.read_string(e.transfer.edit().url);
    if (key == "enc") return r.read_string(e.transfer.edit().enc);
    if (key == "encSize") return r.read_u64(e.transfer.edit().enc_size);
    if (key == "encSha256") return read_digest(r, e.transfer.edit().enc_sha256);
    if (key == "chunk") return r.read_u64(e.transfer.edit().chunk);
    if (key == "chunks") {
      auto& chunks = e.transfer.edit().chunks;
      chunks.clear();
      return r.read_array([&] { return read_digest(r, chunks.emplace_back()); });
    }
    return r.skip_value();
  });
}

bool read_files(JsonReader& r, std::vector<FileEntry>& files, PathBlock& paths,
                const TextPassed& passed) {
  // A repeated `files` replaces the earlier list; clear() keeps the capacity that read_document
  // reserved.
  files.clear();
  std::string scratch;
  return r.read_array([&] {
    // The offset is reported after an entry has been read to its end, so no entry is cut: 5,000
    // entries give calls after entries 2,048 and 4,096.
    if (!read_manifest_entry(r, files.emplace_back(), paths, scratch)) return false;
    // Every few thousand entries (a few hundred KiB of text).
    if (passed && files.size() % 2048 == 0) passed(r.offset());
    return true;
  });
}

bool read_launcher(JsonReader& r, std::optional<LauncherUpdate>& out) {
  if (r.take_null()) {
    out.reset();
    return true;
  }
  // emplace() starts again from the defaults, so a repeated `launcher` inherits nothing from the
  // earlier one.
  LauncherUpdate& l = out.emplace();
  return r.read_object([&](std::string_view key) {
    if (key == "version") return r.read_string(l.version);
    if (key == "url") return r.read_string(l.url);
    if (key == "sha256") return r.read_string(l.sha256);
    if (key == "size") return r.read_u64(l.size);
    if (key == "notes") return r.read_string(l.notes);
    if (key == "required") return r.read_bool(l.required);
    return r.skip_value();
  });
}

bool read_root(JsonReader& r, Manifest& m, const TextPassed& passed) {
  return r.read_object([&](std::string_view key) {
    if (key == "format") return r.read_u32(m.format);
    if (key == "version") return r.read_string(m.version);
    if (key == "generated") return r.read_string(m.generated);
    if (key == "baseUrl") return r.read_string(m.base_url);
    if (key == "files") return read_files(r, m.files, m.paths, passed);
    if (key == "delete") return read_strings(r, m.delete_paths);
    if (key == "protect") return read_strings(r, m.protect);
    if (key == "seed") return read_strings(r, m.seed);
    if (key == "sync") return read_strings(r, m.sync);
    if (key == "dirs") return read_strings(r, m.dirs);
    if (key == "launcher") return read_launcher(r, m.launcher);
    if (key == "required") return r.read_bool(m.required);
    if (key == "notes") return r.read_string(m.notes);
    if (key == "overlays") return read_strings(r, m.overlays);
    return r.skip_value();
  });
}

// Members such as `protect`, `launcher` or `overlays` fall through to skip_value here, so an
// overlay cannot set them.
bool read_root(JsonReader& r, Overlay& o, const TextPassed& passed) {
  return r.read_object([&](std::string_view key) {
    if (key == "format") return r.read_u32(o.format);
    if (key == "revision") return r.read_u64(o.revision);
    if (key == "generated") return r.read_string(o.generated);
    if (key == "baseUrl") return r.read_string(o.base_url);
    if (key == "files") return read_files(r, o.files, o.paths, passed);
    if (key == "delete") return read_strings(r, o.delete_paths);
    return r.skip_value();
  });
}

// An upper estimate of the number of file entries, so that the file list is allocated once
// instead of growing by doubling (which would briefly hold three times its final size).
std::size_t estimate_entries(std::string_view text) {
  static constexpr std::string_view kKey = "\"sha256\"";
  std::size_t count = 0;
  // Counts the quoted key, so `encSha256` does not match. The cap bounds the reservation: 8,000
  // bytes of nothing but this key give 1,000 hits but reserve 8000 / 80 + 16 = 116 entries. Too
  // low a count just lets the vector grow.
  for (std::size_t pos = text.find(kKey); pos != std::string_view::npos;
       pos = text.find(kKey, pos + kKey.size())) {
    ++count;
  }
  // A usable entry holds a 64-digit hash, so a text cannot hold many more than this.
  return std::min(count, text.size() / 80 + 16);
}

template <class Doc>
std::optional<Doc> read_document(std::string_view text, const TextPassed& passed) {
  Doc doc;
  doc.files.reserve(estimate_entries(text));
  JsonReader reader(text);
  // at_end() is asked after the root object is complete, so further content behind it rejects the
  // document.
  if (!read_root(reader, doc, passed) || !reader.at_end()) return std::nullopt;
  return doc;
}

}  // namespace

std::optional<Manifest> read_manifest_json(std::string_view text, const TextPassed& passed) {
  return read_document<Manifest>(text, passed);
}

std::optional<Overlay> read_overlay_json(std::string_view text) {
  return read_document<Overlay>(text, {});
}

}  // namespace tl::update
