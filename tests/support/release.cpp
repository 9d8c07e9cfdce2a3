/*
 * Runs the publishing tool as a child process to create keys and signed releases, and prepares the
 * settings that lead a launcher to them. A key comes first: its private file goes to the build and
 * to any later signing, while its public text reaches the launcher through environment variables.
 * A published folder can be altered afterwards, in which case manifest and signature are replaced
 * together. Tool failures become exceptions carrying the tool's error output.
 */
#include "support/release.hpp"

#include <stdexcept>

#include "base/crypto.hpp"
#include "base/strings.hpp"
#include "support/build_paths.hpp"
#include "support/launcher_process.hpp"
#include "support/sandbox.hpp"

namespace tl::test {

namespace {

RunResult publish(const std::vector<std::string>& args) {
  return run_process(kPublishBin, args, {{"PATH", "/usr/bin:/bin"}}, fs::temp_directory_path());
}

}  // namespace

SigningKey make_signing_key(const fs::path& dir) {
  fs::create_directories(dir);
  SigningKey key{dir / "private.key", {}};
  RunResult r = publish({"keygen", key.private_key.string()});
  if (r.exit_code != 0) throw std::runtime_error("tarvel-publish keygen failed: " + r.err);
  // The tool prints the public half on standard output with surrounding whitespace, which would
  // otherwise end up inside the environment variable.
  key.public_b64 = trim_copy(r.out);
  return key;
}

void publish_release(const fs::path& tree, const fs::path& out, const SigningKey& key,
                     const std::string& version, const std::vector<std::string>& extra_args) {
  std::vector<std::string> args{
      "build", tree.string(), out.string(),          "--key", key.private_key.string(), "--version",
      version, "--generated", "2026-12-01T10:00:00Z"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  RunResult r = publish(args);
  if (r.exit_code != 0) throw std::runtime_error("tarvel-publish build failed: " + r.err + r.out);
}

void LoopbackRelease::publish(const std::string& version,
                              const std::vector<std::string>& extra_args) const {
  // Clearing the folder keeps files of an earlier version from being served beside the new ones.
  fs::remove_all(out);
  publish_release(tree, out, key, version, extra_args);
}

void LoopbackRelease::point_at(const std::string& manifest_url) {
  fs::path config =
      write_server_config(sandbox.root() / "server.json", Json{{"manifestUrl", manifest_url}});
  // This assigns the whole map, so variables a test put into sandbox.extra earlier are lost; add
  // others after this call.
  sandbox.extra = dev_env(config, key.public_b64);
}

void edit_signed_manifest(const fs::path& out, const SigningKey& key,
                          const std::function<void(Json&)>& edit) {
  auto manifest = parse_json(read_text(out / "manifest.json"));
  if (!manifest) throw std::runtime_error("manifest.json: " + manifest.error().wire());
  edit(*manifest);
  // The signature covers these exact bytes, so the same string is signed and written. Dumping the
  // JSON a second time with another indent would no longer match it.
  const std::string text = dump_json(*manifest, 2);
  auto seed = base64_decode(trim(read_text(key.private_key)));
  if (!seed) throw std::runtime_error("the private key is not Base64");
  auto signature = ed25519_sign(*seed, text);
  if (!signature) throw std::runtime_error("signing failed: " + signature.error().wire());
  // Both writes wait until signing has succeeded, so an earlier throw leaves the published pair as
  // it was.
  write_text(out / "manifest.json", text);
  write_text(out / "manifest.json.sig", base64_encode(*signature) + "\n");
}

fs::path write_server_config(const fs::path& file, const Json& members) {
  Json config;
  for (const char* key : {"manifestUrl", "contentUrl", "siteUrl", "registerUrl", "authUrl"}) {
    config[key] = "";
  }
  config["allowHttpAuth"] = false;
  config["headers"] = Json::array();
  config["routes"] = Json::array();
  // Given members replace the defaults of the same name, and names not listed above are added.
  for (const auto& [key, value] : members.items()) config[key] = value;
  write_text(file, dump_json(config, 2));
  return file;
}

std::map<std::string, std::string> dev_env(const fs::path& server_config,
                                           const std::string& manifest_key,
                                           const fs::path& ca_file) {
  std::map<std::string, std::string> env{{"TARVEL_DEV_SERVER_CONFIG", server_config.string()},
                                         {"TARVEL_DEV_MANIFEST_KEY", manifest_key}};
  // An empty path leaves the variable unset instead of passing an empty value.
  if (!ca_file.empty()) env["TARVEL_DEV_CA_FILE"] = ca_file.string();
  return env;
}

std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  // A zero state would stay zero through the shifts below. The 32-bit seed changes just the low
  // half of the constant, so the high half keeps the state nonzero for any seed.
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x & 0xFF);
  }
  return out;
}

}  // namespace tl::test
