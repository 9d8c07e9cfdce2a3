#pragma once
// A real signed release for integration tests: a game tree published with tarvel-publish into a
// server folder, and the settings that point a sandboxed launcher at loopback servers.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "support/sandbox.hpp"

namespace tl::test {

namespace fs = std::filesystem;

// A signing key made with `tarvel-publish keygen`.
struct SigningKey {
  fs::path private_key;
  std::string public_b64;  // 44 Base64 characters: the launcher's TARVEL_DEV_MANIFEST_KEY
};
SigningKey make_signing_key(const fs::path& dir);

// Runs `tarvel-publish build tree out --key ... --version version --generated fixed` plus
// `extra_args`; throws std::runtime_error with the tool's output when it fails.
void publish_release(const fs::path& tree, const fs::path& out, const SigningKey& key,
                     const std::string& version, const std::vector<std::string>& extra_args = {});

// Lets `edit` change the published manifest.json in `out` (parsed), then writes it back and signs
// it again with `key`: a release no publishing run would make, such as a file claimed far larger
// than the one served. Throws std::runtime_error when the files cannot be read or written.
void edit_signed_manifest(const fs::path& out, const SigningKey& key,
                          const std::function<void(Json&)>& edit);

// Server settings for TARVEL_DEV_SERVER_CONFIG: empty addresses and no routes, then `members`
// (camel-case keys such as manifestUrl, authUrl, contentUrl) on top. Writes `file`, returns it.
fs::path write_server_config(const fs::path& file, const Json& members);

// The environment that points a dev build at those settings, that key and a test CA.
std::map<std::string, std::string> dev_env(const fs::path& server_config,
                                           const std::string& manifest_key,
                                           const fs::path& ca_file = {});

// A signed release served on loopback to a sandboxed launcher: the sandbox, a game folder, the
// release's file tree and its published folder in the sandbox, and a signing key. The server is
// the test's own (any server of the published folder); point_at tells the launcher where it is.
struct LoopbackRelease {
  Sandbox sandbox;
  fs::path game = sandbox.root() / "Game";
  fs::path tree = sandbox.root() / "tree";
  fs::path out = sandbox.root() / "server";
  SigningKey key = make_signing_key(sandbox.root() / "keys");

  // Publishes `tree` into `out` (emptied first) as `version`, signed with `key`.
  void publish(const std::string& version, const std::vector<std::string>& extra_args = {}) const;
  // Points the sandbox's launcher at the release: server settings whose manifestUrl is
  // `manifest_url`, and `key` as the manifest key.
  void point_at(const std::string& manifest_url);
};

// `size` deterministic pseudo-random bytes (a different stream per seed).
std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed);

}  // namespace tl::test
