/*
 * Builds a release folder with its signed manifest, and can merge an extras file into the options
 * beforehand. The build checks the key, chunk size and target first, then walks the sorted tree
 * once, placing each file and collecting its manifest entry. Only after that is the manifest text
 * put together, signed and written. The text is laid out by hand around single-line JSON values,
 * and the signature covers that exact string, so it must not be rebuilt between signing and
 * writing.
 */
#include <algorithm>
#include <system_error>

#include "base/crypto.hpp"
#include "base/files.hpp"
#include "base/glob.hpp"
#include "base/json.hpp"
#include "publish.hpp"
#include "update/hashing.hpp"

namespace tl::publish {

namespace {

bool matches_any(const std::vector<std::string>& globs, const std::string& path) {
  for (const std::string& g : globs) {
    if (glob_match(g, path)) return true;
  }
  return false;
}

Json strings_json(const std::vector<std::string>& list) {
  Json out = Json::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}

Result<std::vector<std::string>> string_list(const Json& value, const char* name) {
  auto list = as_strings(value, name);
  if (!list) return list.take_error();
  return std::move(*list);
}

// With target [c] and front [a, b] the result is [a, b, c].
void prepend(std::vector<std::string>& target, std::vector<std::string> front) {
  front.insert(front.end(), target.begin(), target.end());
  target = std::move(front);
}

// Writes one top-level member per line and one file entry per line: readable, diffable, and
// the same bytes for the same release.
std::string manifest_text(const Json& head, const Json& files, const Json& tail) {
  std::string out = "{\n";
  // Shared by the lambda and the code for `files`: it is true only until something has been
  // written, so that no comma leads the object.
  bool first = true;
  auto member = [&](const std::string& key, const Json& value) {
    if (!first) out += ",\n";
    first = false;
    out += "  " + dump_json(Json(key)) + ": " + dump_json(value);
  };
  for (auto it = head.begin(); it != head.end(); ++it) member(it.key(), it.value());
  if (!first) out += ",\n";
  first = false;
  out += "  \"files\": [";
  // Two entries give `[`, one line each with a comma between them, and `]` on its own line; no
  // entries give `[]`.
  for (std::size_t i = 0; i < files.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    out += dump_json(files[i]);
  }
  out += files.empty() ? "]" : "\n  ]";
  for (auto it = tail.begin(); it != tail.end(); ++it) member(it.key(), it.value());
  out += "\n}\n";
  return out;
}

}  // namespace

Status read_extras(const fs::path& extras_file, ReleaseOptions& o) {
  auto text = read_file(extras_file);
  if (!text) return plain_error(path_text(extras_file) + ": " + text.error().wire());
  auto json = parse_json(*text);
  if (!json || !json->is_object()) {
    return plain_error(path_text(extras_file) + " is not a JSON object");
  }
  const Json& x = *json;
  auto scalar = [&](const char* key, std::string& target) -> Status {
    if (const Json* v = json_member(x, key)) {
      auto s = as_string(*v, key);
      if (!s) return s.take_error();
      // The type check above runs even when the command line already set a value, so a member of
      // the wrong type fails either way.
      if (target.empty()) target = *s;
    }
    return ok_status();
  };
  if (auto st = scalar("version", o.version); !st) return st;
  if (auto st = scalar("notes", o.notes); !st) return st;
  if (auto st = scalar("baseUrl", o.base_url); !st) return st;
  if (const Json* v = json_member(x, "required")) {
    auto b = as_bool(*v, "required");
    if (!b) return b.take_error();
    // Either side can switch this on; a false in the file cannot undo the command-line flag.
    o.required = o.required || *b;
  }
  struct ListMember {
    const char* key;
    std::vector<std::string>* target;
  };
  for (ListMember m :
       {ListMember{"delete", &o.delete_paths}, ListMember{"protect", &o.protect},
        ListMember{"seed", &o.seed}, ListMember{"sync", &o.sync}, ListMember{"dirs", &o.dirs},
        ListMember{"overlays", &o.overlays}, ListMember{"optional", &o.optional_globs}}) {
    if (const Json* v = json_member(x, m.key)) {
      auto list = string_list(*v, m.key);
      if (!list) return list.take_error();
      prepend(*m.target, std::move(*list));
    }
  }
  // An explicit null counts as no launcher, while any other non-object value is an error.
  if (const Json* v = json_member(x, "launcher"); v != nullptr && !v->is_null()) {
    if (!v->is_object()) return plain_error("`launcher` must be an object");
    LauncherOffer l;
    for (const char* key : {"version", "url", "sha256", "notes"}) {
      if (const Json* m = json_member(*v, key)) {
        auto s = as_string(*m, key);
        if (!s) return s.take_error();
        std::string& target = std::string_view(key) == "version"  ? l.version
                              : std::string_view(key) == "url"    ? l.url
                              : std::string_view(key) == "sha256" ? l.sha256
                                                                  : l.notes;
        target = *s;
      }
    }
    if (const Json* m = json_member(*v, "size")) {
      auto n = as_u64(*m, "size");
      if (!n) return n.take_error();
      l.size = *n;
    }
    if (const Json* m = json_member(*v, "required")) {
      auto b = as_bool(*m, "required");
      if (!b) return b.take_error();
      l.required = *b;
    }
    // Comes after the plain members so that the measured hash and size replace a given `sha256`
    // and `size`.
    if (const Json* m = json_member(*v, "file")) {
      auto name = as_string(*m, "file");
      if (!name) return name.take_error();
      // An absolute name replaces the folder of the extras file, as the path operator `/` defines
      // it.
      fs::path binary = extras_file.parent_path() / *name;
      auto hashed = update::hash_file(binary, 0);
      if (!hashed) return plain_error(path_text(binary) + ": " + hashed.error().wire());
      l.sha256 = hashed->sha256.hex();
      l.size = hashed->bytes;
    }
    o.launcher = std::move(l);
  }
  return ok_status();
}

Result<ReleaseReport> build_release(const ReleaseOptions& o) {
  // The key is read before anything is written, so a bad key file leaves the target untouched.
  auto key = read_private_key(o.key_file);
  if (!key) return key.take_error();
  // Zero marks a file without chunk hashes further down, so it cannot serve as a real chunk size.
  if (o.chunk_size == 0) return plain_error("the chunk size must not be 0");
  std::error_code ec;
  if (fs::exists(o.out, ec) && !fs::is_empty(o.out, ec)) {
    return plain_error(path_text(o.out) + " is not empty");
  }
  // The list is complete before the target gets any files, so a target inside the source does not
  // publish its own output.
  auto tree = list_tree(o.source);
  if (!tree) return tree.take_error();
  fs::create_directories(o.out, ec);
  if (ec) return plain_error(path_text(o.out) + ": " + error_text(ec));

  // An empty `files_dir` puts the tree directly beside the manifest.
  const fs::path files_root = o.files_dir.empty() ? o.out : o.out / o.files_dir;
  ReleaseReport report;
  Json files = Json::array();
  std::vector<char> buffer;
  for (const std::string& rel : *tree) {
    const fs::path src = o.source / rel;
    const fs::path dst = files_root / rel;
    std::uint64_t chunk = 0;
    auto size = fs::file_size(src, ec);
    if (ec) return plain_error(rel + ": " + error_text(ec));
    // With the defaults a file of 8388608 bytes gets a chunk size of 4194304, and one of 8388607
    // gets no chunk hashes.
    if (size >= o.chunk_min) chunk = o.chunk_size;
    auto hashed = update::hash_file(src, chunk, nullptr, nullptr, buffer);
    if (!hashed) return plain_error(rel + ": " + hashed.error().wire());
    if (auto st = place_file(src, dst, o.hard_link); !st) return st.take_error();

    Json entry = Json::object();
    entry["path"] = rel;
    entry["size"] = hashed->bytes;
    entry["sha256"] = hashed->sha256.hex();
    // The gzip copy sits beside the file as "<name>.gz", unless the tree has a file of that name.
    bool gz_taken = std::binary_search(tree->begin(), tree->end(), rel + ".gz");
    // The binary search above works only because list_tree sorts its result. With both `a` and
    // `a.gz` in the tree, `a` gets no copy, since it would collide with the real `a.gz`.
    if (o.gzip && hashed->bytes >= o.gzip_min_size && !gz_taken) {
      fs::path gz = dst;
      gz += ".gz";
      auto packed = gzip_file(src, gz);
      if (!packed) return packed.take_error();
      // At ratio 0.9 a file of 1000000 bytes keeps a copy of up to 900000 bytes; a larger copy is
      // removed again and the entry stays plain.
      if (static_cast<double>(*packed) <= o.gzip_max_ratio * static_cast<double>(hashed->bytes)) {
        auto enc_hash = update::hash_file(gz, 0, nullptr, nullptr, buffer);
        if (!enc_hash) return plain_error(path_text(gz) + ": " + enc_hash.error().wire());
        // `path`, `size` and `sha256` keep describing the unpacked file; these members describe
        // the compressed one.
        entry["url"] = rel + ".gz";
        entry["enc"] = "gzip";
        entry["encSize"] = *packed;
        entry["encSha256"] = enc_hash->sha256.hex();
        ++report.gzipped;
      } else {
        fs::remove(gz, ec);
      }
    }
    if (matches_any(o.optional_globs, rel)) entry["optional"] = true;
    // The chunk hashes were taken from the uncompressed source, also when a gzip copy is offered.
    if (chunk != 0) {
      Json chunks = Json::array();
      for (const auto& c : hashed->chunks) chunks.push_back(c.hex());
      entry["chunk"] = chunk;
      entry["chunks"] = std::move(chunks);
      ++report.chunked;
    }
    files.push_back(std::move(entry));
    ++report.files;
    report.bytes += hashed->bytes;
  }

  // `head` and `tail` are separate objects so that manifest_text can put the file list between
  // them.
  Json head = Json::object();
  head["format"] = 1;
  head["version"] = o.version;
  head["generated"] = o.generated.empty() ? utc_now_text() : o.generated;
  head["baseUrl"] = o.base_url.empty() ? o.files_dir : o.base_url;
  head["notes"] = o.notes;
  head["required"] = o.required;
  if (o.launcher) {
    Json l = Json::object();
    l["version"] = o.launcher->version;
    l["url"] = o.launcher->url;
    l["sha256"] = o.launcher->sha256;
    l["size"] = o.launcher->size;
    l["notes"] = o.launcher->notes;
    l["required"] = o.launcher->required;
    head["launcher"] = std::move(l);
  }
  Json tail = Json::object();
  // An empty list leaves its member out of the manifest altogether.
  auto list = [&tail](const char* key, const std::vector<std::string>& v) {
    if (!v.empty()) tail[key] = strings_json(v);
  };
  list("delete", o.delete_paths);
  list("protect", o.protect);
  list("seed", o.seed);
  list("sync", o.sync);
  list("dirs", o.dirs);
  list("overlays", o.overlays);

  const std::string text = manifest_text(head, files, tail);
  // Signing comes before both writes, so when it fails neither the manifest nor its signature is
  // written.
  auto signature = ed25519_sign(*key, text);
  if (!signature) return signature.take_error();
  if (auto st = write_file_atomic(o.out / "manifest.json", text); !st) return st.take_error();
  if (auto st = write_file_atomic(o.out / "manifest.json.sig", base64_encode(*signature) + "\n");
      !st) {
    return st.take_error();
  }
  return report;
}

}  // namespace tl::publish
