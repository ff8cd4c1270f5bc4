/*
 * Describes the two model files, tells whether one is installed, and downloads one. A ModelSpec
 * built from the settings drives everything: it yields the path, the address, the size and the
 * expected digest. During a download the HTTP client calls on_head and then on_chunk, which share
 * the file descriptor, the running hash and the counters of download_spec_to_disk. The model path
 * is touched only by the final rename, after the data is flushed, the file closed and the digest
 * matched.
 */
#include "desktop/online/speech_models.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "desktop/online/online_settings.h"
#include "platform/http.h"
#include "platform/locations.h"
#include "platform/sha256.h"
#include "platform/unique_fd.h"

namespace desktop::online {
namespace fs = std::filesystem;
namespace {

// The settings are read on every call, so specs made at different times can differ; a download
// works from one spec throughout.
ModelSpec spec_for(const char* file, std::string_view digest_key, std::uint64_t size) {
  const std::string repository = setting(kModelHostKey, kModelHostDefault);
  return ModelSpec{file, repository + "/resolve/main/" + file, setting(digest_key, ""), size};
}

std::string system_text(int err) { return std::generic_category().message(err); }

// The digest as published, with blanks around it dropped and in lower case.
std::string normalized_digest(std::string_view digest) {
  // The parameter is unsigned char because isspace is undefined for negative char values, which
  // bytes above 127 can be.
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!digest.empty() && blank(digest.front())) digest.remove_prefix(1);
  while (!digest.empty() && blank(digest.back())) digest.remove_suffix(1);
  std::string out(digest);
  // hex_encode gives lower-case digits and the digests are compared as plain text, so "AB12" must
  // become "ab12" here.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  // write may take fewer bytes than offered: if 4096 of 16384 are taken, the loop goes on with the
  // remaining 12288. A call interrupted by a signal is repeated.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// A path as debug text: in double quotes, quotes and backslashes escaped.
std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (const char c : path.string()) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

ModelSpec default_model_spec() { return spec_for("ggml-small.en.bin", kSmallModelSha256Key, kSmallModelSize); }
ModelSpec studio_model_spec() { return spec_for("ggml-medium.en.bin", kMediumModelSha256Key, kMediumModelSize); }

fs::path model_path_for(const ModelSpec& spec) {
  if (const auto folder = platform::locations::speech_models_folder()) return *folder / spec.file;
  return fs::path(spec.file);
}

bool is_installed_spec(const ModelSpec& spec) {
  std::error_code ec;
  const auto length = fs::file_size(model_path_for(spec), ec);
  return !ec && length == spec.size;
}

Json model_status(const ModelSpec& spec) {
  const fs::path path = model_path_for(spec);
  std::error_code ec;
  std::uint64_t length = fs::file_size(path, ec);
  // On an error file_size returns the largest possible value, which must not appear as the size.
  if (ec) length = 0;
  Json status = Json::object();
  status["expected_size"] = spec.size;
  // The error is tested as well because length is now 0 for a missing file, which would match a
  // spec of size 0.
  status["installed"] = !ec && length == spec.size;
  status["path"] = platform::json::path_text(path);
  status["size"] = length;
  status["url"] = spec.url;
  return status;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) { return platform::to_hex(bytes); }

std::expected<fs::path, std::string> download_spec_to_disk(const ModelSpec& spec, const ModelEventSink& events,
                                                           const platform::http::LowSpeedLimit& stall) {
  const auto send = [&](Json event) {
    // An empty sink is allowed; the download then runs without reporting.
    if (events) events(event);
  };
  const fs::path model = model_path_for(spec);
  if (!model.has_filename()) return std::unexpected(std::string("model_path has no parent directory"));
  const std::string expected = normalized_digest(spec.sha256);
  // Without a digest to check against, nothing fetched could ever be kept.
  if (expected.empty()) return std::unexpected("no published SHA-256 is configured for " + spec.file);
  const fs::path folder = model.parent_path();
  std::error_code ec;
  // A bare file name has an empty parent, for which no folder is made. A folder that already
  // exists is no error.
  if (!folder.empty()) fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // Being in the model's own folder keeps the rename within one file system, where it replaces the
  // target in a single step.
  const fs::path part = folder / (spec.file + ".part");

  platform::UniqueFd fd;
  platform::Sha256 sha;
  std::uint64_t total = spec.size;
  std::uint64_t downloaded = 0;
  std::uint64_t last_reported = 0;
  // Head errors carry their own texts; transport errors get the request
  // prefix below, so the two are told apart here.
  bool head_failed = false;
  // The file is opened only after a 2xx status, so a refused request leaves an earlier .part file
  // untouched. Whether fd is open later tells a failed request from a broken stream.
  const auto on_head = [&](const platform::http::ResponseHead& head) -> std::expected<void, std::string> {
    if (head.status < 200 || head.status > 299) {
      head_failed = true;
      return std::unexpected("Hugging Face returned HTTP " + platform::http::status_text(head.status, head.reason));
    }
    // The announced length only steers the progress figures. A differing one is logged and
    // tolerated, since the digest decides whether the file is kept.
    total = head.content_length.value_or(spec.size);
    if (total != spec.size) {
      std::fprintf(stderr, "[whisper-download] content-length %llu differs from expected %llu; proceeding\n",
                   static_cast<unsigned long long>(total), static_cast<unsigned long long>(spec.size));
    }
    send(Json{{"kind", "started"}, {"total", total}});
    // O_TRUNC discards what an earlier attempt left, so a download starts over rather than
    // resuming. With O_NOFOLLOW a symbolic link under this name makes the open fail.
    fd = platform::UniqueFd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
      head_failed = true;
      return std::unexpected("create temp file: " + system_text(errno));
    }
    return {};
  };
  const auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
    sha.update(chunk);
    if (auto w = write_all(fd.get(), chunk); !w) {
      // The flag covers write errors too, so that their text is returned without the "stream
      // error" prefix.
      head_failed = true;
      return w;
    }
    downloaded += chunk.size();
    // The step must be exceeded, not just reached: with chunks of 16384 bytes, 64 chunks make
    // exactly 1048576 and stay silent, and the 65th reports 1064960. A body shorter than total
    // ends without a report at fraction 1.
    if (downloaded - last_reported > kProgressStepBytes || downloaded == total) {
      const double fraction = total == 0 ? 0.0 : static_cast<double>(downloaded) / static_cast<double>(total);
      send(Json{{"kind", "progress"}, {"downloaded", downloaded}, {"total", total}, {"fraction", fraction}});
      last_reported = downloaded;
    }
    return {};
  };
  platform::http::RequestOptions options;
  options.user_agent = kModelUserAgent;
  options.low_speed = stall;
  auto head = platform::http::get(spec.url, options, on_head, on_chunk);
  // The order of these tests matters: errors from the callbacks come first, then a missing file
  // means that the transport failed before the body, and what remains broke off during it.
  if (!head) {
    if (head_failed) return std::unexpected(std::move(head.error()));
    if (!fd) return std::unexpected("download request failed: " + head.error());
    return std::unexpected("stream error: " + head.error());
  }
  // Flushed before the rename, so that after a crash the model's name does not stand for data that
  // never reached the disk.
  if (::fsync(fd.get()) != 0) return std::unexpected(system_text(errno));
  if (!fd.close()) return std::unexpected(system_text(errno));
  send(Json{{"kind", "verifying"}});

  const auto digest = sha.finish();
  const std::string actual = hex_encode(digest);
  if (actual != expected) {
    // The outcome of the removal is ignored; the mismatch is the error worth reporting.
    fs::remove(part, ec);
    return std::unexpected("SHA-256 mismatch on downloaded model. expected=" + expected + " actual=" + actual);
  }
  // Until this step a model already installed stays in place, and a failed rename leaves the
  // checked .part file behind.
  fs::rename(part, model, ec);
  if (ec) return std::unexpected("rename " + quoted(part) + " -> " + quoted(model) + ": " + ec.message());
  send(Json{{"kind", "complete"}, {"path", platform::json::path_text(model)}});
  return model;
}

fs::path model_path() { return model_path_for(default_model_spec()); }

bool is_installed() { return is_installed_spec(default_model_spec()); }

std::expected<fs::path, std::string> download_to_disk(const ModelEventSink& events,
                                                      const platform::http::LowSpeedLimit& stall) {
  return download_spec_to_disk(default_model_spec(), events, stall);
}

}  // namespace desktop::online
