// accounts.json: any file loads (an unusable one is kept aside), the store writes back and reads
// back equal, and a second load changes nothing.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.hpp"
#include "net/account_store.hpp"

namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tl::fuzz::check;
  using namespace tl::net;
  std::string_view text = tl::fuzz::as_text(data, size);
  std::filesystem::path dir = tl::fuzz::fresh_dir("accounts");
  std::filesystem::path file = dir / "data" / "accounts.json";
  std::filesystem::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  SecretProtector protector(dir / "keys" / "secret.key");
  AccountStore first = load_accounts(file, protector);
  std::string stored = accounts_file_text(first);
  std::filesystem::path broken = file;
  broken += ".broken";
  if (std::filesystem::exists(broken)) {
    check(read_all(broken) == text, "an unusable accounts.json is kept aside unchanged");
  }
  check(first.install_id.size() > 15, "the store always has an installation id");

  // What the start left in place reads as the same store.
  AccountStore second = load_accounts(file, protector);
  check(accounts_file_text(second) == stored, "a second start reads the same store");

  // The store written and read back is equal, and reading it writes nothing.
  std::filesystem::path copy = dir / "data" / "copy.json";
  check(save_accounts(first, copy).ok(), "the store can be saved");
  check(read_all(copy) == stored, "the saved text is the store's text");
  AccountStore third = load_accounts(copy, protector);
  check(accounts_file_text(third) == stored, "the saved store reads back equal");
  check(read_all(copy) == stored, "loading a saved store writes nothing");
  return 0;
}
