/*
 * Pins down file naming, base64 decoding, picture decoding and file writing for images. The
 * fixtures are base64 text: bytes_of turns them into bytes, decode_rgba turns those into pixels or
 * an error, and pixel reads single values back. The size-limit test edits picture headers in
 * memory, so the pictures it needs take no storage. The copy and save commands start from base64
 * and put their own prefix before the error of the step that failed.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "images/base64.hpp"
#include "images/images.hpp"

using sorv::images::decode_base64;
using sorv::images::safe_file_name;

namespace {

// The text must be valid base64, because the result is dereferenced without asking ok() first.
std::vector<std::uint8_t> bytes_of(const char* b64) { return *decode_base64(b64); }

std::array<int, 4> pixel(const sorv::images::Rgba& img, int x, int y) {
  // Rows are packed without gaps, four bytes to a pixel: in a picture 3 wide, pixel (2, 1) starts
  // at (1 * 3 + 2) * 4 = 20. The caller must keep x and y inside the picture.
  const auto* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(SafeFileName, Table) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Both slash kinds separate path parts, and a name left empty after cleaning becomes image.png.
  // In the Unicode row the literal is split after \x83, since a hex escape would otherwise swallow
  // the letters "caf" as further digits.
  const Case cases[] = {
      {"cat.jpg", "cat.jpg"},
      {"/home/u/Pictures/cat.jpg", "cat.jpg"},
      {"C:\\Users\\u\\cat.jpg", "cat.jpg"},
      {"a/b\\c/d.png", "d.png"},
      {"../../etc/passwd", "passwd"},
      {"dir/", "image.png"},
      {"", "image.png"},
      {"     ", "image.png"},
      {"\x01\x02\x7f\xC2\x9f", "image.png"},
      {"  my photo.png \n", "my photo.png"},
      {"a\tb\nc.png", "abc.png"},
      {"\xE2\x80\x83" "caf\xC3\xA9.png\xE3\x80\x80", "caf\xC3\xA9.png"},  // Unicode spaces trimmed
      {std::string(200, 'x'), std::string(120, 'x')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_file_name(c.in), c.out) << c.in;
  }
  // 120 characters, not bytes: 200 two-byte letters keep 240 bytes.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xC3\xA9";
  EXPECT_EQ(safe_file_name(wide), wide.substr(0, 240));
  // Dropped control characters do not count towards the limit.
  std::string mixed;
  // The 300 characters hold 150 letters, cut to 120. If control characters counted, only 60
  // letters would be left.
  for (int i = 0; i < 150; ++i) mixed += "\x01y";
  EXPECT_EQ(safe_file_name(mixed), std::string(120, 'y'));
}

TEST(Base64, StrictDecoding) {
  struct Case {
    std::string in;
    bool ok;
    std::string bytes;
  };
  // Trailing bits: the "g" of "Zg==" has value 32 (100000), whose unused low four bits are zero,
  // while the "h" of "Zh==" has 33 (100001) and is refused, so each byte string has one accepted
  // spelling.
  const Case cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"Zg", false, ""},          // padding missing
      {"Zg=", false, ""},         // padding short
      {"Zm8", false, ""},
      {"Z", false, ""},
      {"Zm9v\nZm9v", false, ""},  // line break
      {"Zm9v Zm9v", false, ""},   // space
      {" Zm9v", false, ""},
      {"Zm9v\n", false, ""},
      {"Zh==", false, ""},        // non-zero trailing bits
      {"Zm9=", false, ""},
      {"Zg=a", false, ""},        // padding inside
      {"Z===", false, ""},
      {"====", false, ""},
      {"Zm9v====", false, ""},
      {"-_-_", false, ""},        // URL-safe alphabet
      {"Zm9v\xC3\xA9", false, ""},
  };
  for (const auto& c : cases) {
    auto r = decode_base64(c.in);
    ASSERT_EQ(r.ok(), c.ok) << c.in;
    if (c.ok) EXPECT_EQ(std::string(r->begin(), r->end()), c.bytes) << c.in;
    else EXPECT_FALSE(r.error().empty());
  }
  // The message gives the byte value in decimal and an offset counted from zero: the line break is
  // 10 at offset 4, and "h" is 104 at offset 1.
  EXPECT_EQ(decode_base64("Zm9v\nZm9v").error(), "Invalid symbol 10, offset 4.");
  EXPECT_EQ(decode_base64("Zh==").error(), "Invalid last symbol 104, offset 1.");

  // Round trip over every length up to a few blocks.
  std::vector<std::uint8_t> data;
  // The buffer grows after the check, so lengths 0 to 39 are tried, covering the empty input and
  // each padding length.
  for (int n = 0; n < 40; ++n) {
    auto text = sorv::images::encode_base64(data.data(), data.size());
    auto back = decode_base64(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(*back, data);
    data.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

TEST(Decode, FormatsToRgba) {
  for (const char* b64 : {fixtures::kPng, fixtures::kWebp}) {
    auto img = sorv::images::decode_rgba(bytes_of(b64));
    ASSERT_TRUE(img.ok()) << img.error();
    EXPECT_EQ(img->width, 3);
    EXPECT_EQ(img->height, 2);
    ASSERT_EQ(img->pixels.size(), 3u * 2u * 4u);
    EXPECT_EQ(pixel(*img, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*img, 1, 0), (std::array<int, 4>{0, 255, 0, 255}));
    // The last pixel of the last row would come out wrong if width and height were swapped or the
    // row stride were off.
    EXPECT_EQ(pixel(*img, 2, 1), (std::array<int, 4>{0, 0, 255, 255}));
  }
  // JPEG is lossy and has no alpha channel, so colours are not compared, only the size and the
  // filled-in alpha.
  auto jpeg = sorv::images::decode_rgba(bytes_of(fixtures::kJpeg));
  ASSERT_TRUE(jpeg.ok()) << jpeg.error();
  EXPECT_EQ(jpeg->width, 3);
  EXPECT_EQ(jpeg->height, 2);
  EXPECT_EQ(pixel(*jpeg, 0, 0)[3], 255);  // alpha added

  auto gif = sorv::images::decode_rgba(bytes_of(fixtures::kAnimGif));
  ASSERT_TRUE(gif.ok()) << gif.error();
  EXPECT_EQ(gif->width, 4);
  EXPECT_EQ(pixel(*gif, 3, 3), (std::array<int, 4>{255, 0, 0, 255}));  // the first (red) frame
}

TEST(Decode, RefusesOtherBytes) {
  // BMP decodes elsewhere, but is not one of the copyable formats.
  auto bmp = sorv::images::decode_rgba(bytes_of(fixtures::kBmp));
  ASSERT_FALSE(bmp.ok());
  EXPECT_EQ(bmp.error(), "The image format could not be determined");

  const std::string text = "hello, not an image";
  EXPECT_FALSE(sorv::images::decode_rgba({text.begin(), text.end()}).ok());
  EXPECT_FALSE(sorv::images::decode_rgba({}).ok());

  auto png = bytes_of(fixtures::kPng);
  png.resize(40);  // signature and header only
  // The signature is intact here, so this failure belongs to decoding; just a non-empty message is
  // required of it.
  auto cut = sorv::images::decode_rgba(png);
  ASSERT_FALSE(cut.ok());
  EXPECT_FALSE(cut.error().empty());

  // The command texts around them.
  auto c = sorv::images::copy_image(sorv::images::encode_base64(png.data(), 0));
  // Empty text is valid base64 for zero bytes, so the error comes from the picture step and not
  // from the base64 step.
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error(), "could not decode image: The image format could not be determined");
  auto d = sorv::images::copy_image("Zg=");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().rfind("invalid image data: ", 0), 0u) << d.error();
  auto s = sorv::images::save_image("Zm9v\nZm9v", "x.png");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "invalid image data: Invalid symbol 10, offset 4.");
}

// A PNG whose header claims another size (its header checksum made right).
std::vector<std::uint8_t> png_claiming(std::uint32_t width, std::uint32_t height) {
  auto png = bytes_of(fixtures::kPng);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // PNG stores numbers with the high byte first: 8193 is written as 00 00 20 01.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put32(16, width);
  put32(20, height);
  std::uint32_t crc = 0xFFFFFFFFu;  // over the chunk type and data: bytes 12..28
  for (std::size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied only for a set bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  // With a stale checksum, a decoder could refuse the header for that reason and the size check
  // would go untested.
  put32(29, ~crc);
  return png;
}

TEST(Decode, RefusesPicturesOverSixtyFourMegapixelsFromTheirHeader) {
  struct Case {
    std::uint32_t width, height;
  };
  // Just over 2^26 pixels (8192 x 8192 is the largest square that passes),
  // and a decompression bomb's size.
  for (const Case c : {Case{8193, 8192}, Case{16384, 4097}, Case{100000, 100000}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Only the header is changed and the pixel data is still that of the small fixture, so the
    // refusal has to rest on the claimed size. 8193 x 8192 is 67,117,056 pixels, 8192 over the
    // limit of 67,108,864.
    auto img = sorv::images::decode_rgba(png_claiming(c.width, c.height));
    ASSERT_FALSE(img.ok());
    EXPECT_EQ(img.error(), "image of " + std::to_string(c.width) + " × " + std::to_string(c.height) +
                               " pixels is over the limit of 64 megapixels");
  }
  // Both temporary vectors live until the whole expression ends, so the pointer stays valid while
  // encoding; the two calls give equal sizes.
  auto copy = sorv::images::copy_image(sorv::images::encode_base64(png_claiming(20000, 20000).data(),
                                                                   png_claiming(20000, 20000).size()));
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.error(), "could not decode image: image of 20000 × 20000 pixels is over the limit of 64 megapixels");
  // A GIF whose logical screen (and first frame) claims 10000 x 10000.
  auto gif = bytes_of(fixtures::kAnimGif);
  // GIF sizes are 16 bits with the low byte first, the reverse of PNG: 10000 is 0x2710, written as
  // 10 27.
  for (std::size_t at : {std::size_t{6}, std::size_t{8}}) {
    gif[at] = 10000 & 0xff;
    gif[at + 1] = 10000 >> 8;
  }
  auto big_gif = sorv::images::decode_rgba(gif);
  ASSERT_FALSE(big_gif.ok());
  EXPECT_EQ(big_gif.error(), "image of 10000 × 10000 pixels is over the limit of 64 megapixels");
  // The header is read right: the fixture itself still decodes.
  EXPECT_TRUE(sorv::images::decode_rgba(png_claiming(3, 2)).ok());
}

TEST(WriteFile, CreatesAndReplaces) {
  // mkdtemp replaces the X characters in place, so the template has to be a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "sorv-images-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  const std::string path = (dir / "out.bin").string();
  ASSERT_TRUE(sorv::images::write_image_file(path, std::vector<std::uint8_t>(100, 'a')).ok());
  // The second write is shorter on purpose: without truncation, 98 old bytes would follow "bc".
  ASSERT_TRUE(sorv::images::write_image_file(path, {'b', 'c'}).ok());
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bc");
  // The parent directory does not exist, and the write must report that instead of creating it.
  auto bad = sorv::images::write_image_file((dir / "missing" / "x").string(), {'a'});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "could not write image: No such file or directory");
  std::filesystem::remove_all(dir);
}
