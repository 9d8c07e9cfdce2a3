// tarvel-publish: keygen | build | overlay. See publish.hpp.

#include <CLI/CLI.hpp>
#include <iostream>

#include "base/files.hpp"
#include "publish.hpp"

using namespace tl;
using namespace tl::publish;

// Declares the three subcommands, parses once, then runs the chosen one. Results go to standard
// output and errors of the steps to standard error, with exit code 1.
int main(int argc, char** argv) {
  CLI::App app{"Builds signed releases and overlays of Grey Harbor for the patch server."};
  // Exactly one subcommand must be given, which lets the code after parsing treat overlay as the
  // remaining case.
  app.require_subcommand(1);

  // keygen
  auto* keygen = app.add_subcommand("keygen", "Make an Ed25519 key pair for signing manifests");
  // CLI11 keeps references to the option targets and fills them during the parse, so they must
  // live in main's scope until then.
  fs::path private_file;
  fs::path public_file;
  keygen->add_option("private-key", private_file, "File for the private key (created, mode 0600)")
      ->required();
  keygen->add_option("--public", public_file, "Also write the public key (Base64 + LF) here");

  // build
  auto* build = app.add_subcommand("build", "Build a release folder from an installed tree");
  // Members not set on the command line keep the defaults of ReleaseOptions. A version, notes or
  // base URL that is still empty after parsing can be filled from the extras file.
  ReleaseOptions r;
  fs::path extras;
  build->add_option("folder", r.source, "The game tree to publish")->required();
  build->add_option("out", r.out, "The server folder to create (must be empty)")->required();
  build->add_option("--key", r.key_file, "Private key file from keygen")->required();
  build->add_option("--version", r.version, "Release version text");
  build->add_option("--generated", r.generated, "Publishing time text (default: now, UTC)");
  build->add_option("--files-dir", r.files_dir, "Folder of the tree below out/")
      ->capture_default_str();
  build->add_option("--base-url", r.base_url, "baseUrl of the manifest (default: --files-dir)");
  // capture_default_str shows the current value in the help text, here 4 * 1024 * 1024 = 4194304,
  // so the number is kept in ReleaseOptions alone.
  build->add_option("--chunk-size", r.chunk_size, "Chunk size for partial updates")
      ->capture_default_str();
  build->add_option("--chunk-min", r.chunk_min, "Files from this size on get chunk hashes")
      ->capture_default_str();
  build->add_flag("--gzip", r.gzip, "Add gzip copies of files that compress well");
  build->add_option("--gzip-ratio", r.gzip_max_ratio, "Keep a gzip copy at most this ratio")
      ->capture_default_str();
  build->add_option("--gzip-min", r.gzip_min_size, "Never compress smaller files")
      ->capture_default_str();
  build->add_flag("--link", r.hard_link, "Hard-link the tree instead of copying it");
  build->add_option("--notes", r.notes, "Release notes");
  build->add_flag("--required", r.required, "The release must be installed before playing");
  // From here to `--optional` the targets are vectors: an option can be given more than once, and
  // its values are collected in order.
  build->add_option("--delete", r.delete_paths, "Game path to delete on update");
  build->add_option("--protect", r.protect, "Protection glob");
  build->add_option("--seed", r.seed, "Glob of files installed only when missing");
  build->add_option("--sync", r.sync, "Glob of files always checked");
  build->add_option("--dir", r.dirs, "Folder an update creates");
  build->add_option("--overlay", r.overlays, "Overlay document address");
  build->add_option("--optional", r.optional_globs, "Glob of optional files");
  // Kept apart from `r` because the file is read only after parsing, when it is known which
  // members the command line has filled.
  build->add_option("--extras", extras, "JSON file with more manifest members");

  // overlay
  auto* overlay = app.add_subcommand("overlay", "Build an overlay document of guild icons");
  OverlayOptions ov;
  overlay->add_option("icons", ov.icons, "Folder of N_M.dds icon files")->required();
  overlay->add_option("out", ov.out_file, "The overlay document to write")->required();
  overlay->add_option("--revision", ov.revision, "Overlay revision")->required();
  overlay->add_option("--generated", ov.generated, "Publishing time text (default: now, UTC)");
  overlay->add_option("--files-dir", ov.files_dir,
                      "Folder of the icons beside the document (default: its name)");
  overlay->add_option("--delete", ov.delete_icons, "Icon (N_M.dds or game path) to delete");

  // On a parse error or a help request this macro prints the text and returns from main, so
  // nothing below runs with half-filled options.
  CLI11_PARSE(app, argc, argv);

  if (keygen->parsed()) {
    auto pub = generate_key_pair(private_file);
    if (!pub) {
      std::cerr << "tarvel-publish: " << pub.error() << "\n";
      return 1;
    }
    // The private key file already exists at this point; a failure here returns 1 and leaves it in
    // place.
    if (!public_file.empty()) {
      if (auto st = write_file_atomic(public_file, *pub + "\n"); !st) {
        std::cerr << "tarvel-publish: " << path_text(public_file) << ": " << st.error() << "\n";
        return 1;
      }
    }
    // On success the public key is the only text on standard output, so it can be piped onward.
    std::cout << *pub << "\n";
    return 0;
  }
  if (build->parsed()) {
    // Must run before build_release, which takes the options as const and works from the merged
    // result.
    if (!extras.empty()) {
      if (auto st = read_extras(extras, r); !st) {
        std::cerr << "tarvel-publish: " << st.error() << "\n";
        return 1;
      }
    }
    auto report = build_release(r);
    if (!report) {
      std::cerr << "tarvel-publish: " << report.error() << "\n";
      return 1;
    }
    std::cout << "published " << report->files << " files, " << report->bytes << " bytes ("
              << report->chunked << " with chunk hashes, " << report->gzipped
              << " with gzip copies) to " << path_text(r.out) << "\n";
    return 0;
  }
  // Neither of the other two subcommands was parsed, so this is overlay.
  auto count = build_overlay(ov);
  if (!count) {
    std::cerr << "tarvel-publish: " << count.error() << "\n";
    return 1;
  }
  std::cout << "overlay with " << *count << " icons written to " << path_text(ov.out_file) << "\n";
  return 0;
}
