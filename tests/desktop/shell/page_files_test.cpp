/*
 * Checks the page files embedded in the program and the two lookups used with them: contents by
 * path, and content type by extension. The embedded tests take the table from embedded_page_files
 * and read entries through read_page_file, so they depend on a build that has really embedded the
 * page. The damaged-file case passes a small table of its own instead. Pictures are not decoded;
 * their widths are read straight from the file header.
 */
#include "desktop/shell/page_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "desktop/shell/content_type.h"

namespace desktop::shell {
namespace {

TEST(EmbeddedPage, HoldsTheBuiltPageWithItsScript) {
  const auto files = embedded_page_files();
  ASSERT_FALSE(files.empty());
  EXPECT_TRUE(
      std::is_sorted(files.begin(), files.end(), [](const PageFile& a, const PageFile& b) { return a.path < b.path; }));

  auto index = read_page_file(files, "/index.html");
  ASSERT_TRUE(index.has_value()) << index.error();
  EXPECT_NE(index->find("<title>Corvane</title>"), std::string::npos);
  // The bare "/" must answer with the same document as "/index.html". A failed lookup turns into
  // an empty string, which cannot equal a page that has just been seen to hold a title.
  EXPECT_EQ(read_page_file(files, "/").value_or(""), *index);

  // Every script the page names is embedded under that path.
  const auto at = index->find("src=\"/assets/");
  ASSERT_NE(at, std::string::npos);
  // Skips the five characters of src=" so that the path begins at its slash; the closing quote
  // ends it, so src="/assets/a.js" gives /assets/a.js.
  const auto start = at + 5;
  const std::string script = index->substr(start, index->find('"', start) - start);
  auto code = read_page_file(files, script);
  ASSERT_TRUE(code.has_value()) << script;
  EXPECT_NE(code->find("__CORVANE__"), std::string::npos);
}

// The width in a PNG's header, or 0 for bytes that are no PNG.
unsigned png_width(const std::string& png) {
  // A PNG opens with an 8-byte signature, then a chunk length, a chunk type, the width and the
  // height at 4 bytes each, which makes 24. The letters start at index 1, after a non-ASCII byte.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return 0;
  unsigned width = 0;
  // The width is big-endian: bytes 00 00 04 F0 give 1264. Without the cast, a byte above 127 could
  // be sign-extended and spoil the upper bits.
  for (int i = 16; i < 20; ++i) width = width << 8 | static_cast<unsigned char>(png[i]);
  return width;
}

TEST(EmbeddedPage, HoldsEveryPictureWithSmallCopiesForTheTiles) {
  const auto files = embedded_page_files();
  for (const std::string name : {"cd", "blue", "red", "green", "purple", "cyan", "pink", "gold"}) {
    const auto full = read_page_file(files, "/assets/cassettes/" + name + ".png");
    const auto tile = read_page_file(files, "/assets/cassettes/tiles/" + name + ".png");
    const auto dense = read_page_file(files, "/assets/cassettes/tiles/" + name + "@2x.png");
    ASSERT_TRUE(full.has_value() && tile.has_value() && dense.has_value()) << name;
    EXPECT_EQ(png_width(*full), name == "cd" ? 1024u : 1264u) << name;
    EXPECT_EQ(png_width(*tile), 200u) << name;
    EXPECT_EQ(png_width(*dense), 400u) << name;
  }
}

TEST(EmbeddedPage, MissingAndDamagedFilesAreErrors) {
  const auto files = embedded_page_files();
  EXPECT_EQ(read_page_file(files, "/nope.js").error(), "page file not found: /nope.js");
  EXPECT_EQ(read_page_file(files, "index.html").error(), "page file not found: index.html");

  static constexpr unsigned char garbage[] = {1, 2, 3, 4, 5, 6};
  // The path is present in this table, so the error has to come from the contents.
  const PageFile damaged[] = {{"/x.js", 100, garbage}};
  EXPECT_EQ(read_page_file(damaged, "/x.js").error(), "page file corrupt: /x.js");
}

// The last three cases pin the fallback type: no dot at all, a dot that belongs to a folder name,
// and a dot with nothing after it.
TEST(ContentType, ByExtensionInAnyCase) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-1a2b.js", "text/javascript; charset=utf-8"},
      {"/assets/index.css", "text/css; charset=utf-8"},
      {"/favicon-cd.svg", "image/svg+xml"},
      {"/assets/cassettes/green.png", "image/png"},
      {"/home/dj/Music/Track.MP3", "audio/mpeg"},
      {"/tmp/preview.wav", "audio/wav"},
      {"/a/b.flac", "audio/flac"},
      {"/a/b.m4a", "audio/mp4"},
      {"/a/no-extension", "application/octet-stream"},
      {"/a.dir/file", "application/octet-stream"},
      {"/a/trailing.", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace desktop::shell
