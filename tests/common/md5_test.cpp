/*
 * Tests the MD5 hasher in several ways: one-call digests through Md5Of, incremental Update calls
 * in many piece patterns, reuse after Final, both hex formatters, and Md5OfFile on real files.
 * Expected digests come from the RFC 1321 suite, from lengths around the 64-byte block and padding
 * limits, and from a pseudo-random generator whose output was hashed separately. Each input hashed
 * in pieces must give the same digest as the one-call hash of that input.
 */
#include "common/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/temp_root.h"

namespace {

using common::Md5;
using common::Md5Digest;
using common::Md5Of;
using common::Md5ToUpperHex;
using common::Md5ToUpperHexAscii;

std::string Hex(const Md5Digest& digest) { return Md5ToUpperHexAscii(digest); }

// Hashes `bytes` through Update in pieces whose sizes cycle through `pieces`.
std::string HexInPieces(std::string_view bytes, const std::vector<size_t>& pieces) {
  // For pieces {3, 7} over 12 bytes, the calls get 3, 7 and then 2 bytes, since the last size is
  // clamped to what remains.
  Md5 md5;
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    const size_t n = std::min(pieces[i % pieces.size()], bytes.size() - at);
    md5.Update(bytes.data() + at, n);
    at += n;
  }
  return Hex(md5.Final());
}

// Deterministic pseudo-random bytes: a 32-bit LCG, the top byte of each state.
// The expected digests below were computed with md5sum over the same bytes
// written by an independent generator.
std::string LcgBytes(size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 0x12345678u;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of this kind of generator repeat with short
    // periods.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

struct KnownDigest {
  std::string input;
  const char* hex;
};

// gtest prints parameters through this. Long inputs are cut to 40 characters plus "..." and their
// size, so test names in failure output stay readable.
void PrintTo(const KnownDigest& k, std::ostream* os) {
  *os << '"' << (k.input.size() > 40 ? k.input.substr(0, 40) + "..." : k.input) << "\" ("
      << k.input.size() << " bytes)";
}

// RFC 1321, appendix A.5.
const KnownDigest kRfc1321Suite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

// Lengths around the padding boundaries (55/56 bytes leave room for the length
// or not; 64 is a whole block), 'a' repeated; digests from md5sum.
const KnownDigest kPaddingBoundaries[] = {
    {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
    {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
    {std::string(57, 'a'), "652B906D60AF96844EBD21B674F35E93"},
    {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
    {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
    {std::string(119, 'a'), "8A7BD0732ED6A28CE75F6DABC90E1613"},
    {std::string(120, 'a'), "5F61C0CCAD4CAC44C75FF505E1F1E537"},
    {std::string(128, 'a'), "E510683B3F5FFE4093D021808BC6FF70"},
};

class Md5KnownDigestTest : public testing::TestWithParam<KnownDigest> {};

// Each parameter runs three ways: one call, one byte at a time, and odd-sized pieces that cross
// block limits.
TEST_P(Md5KnownDigestTest, OneCall) { EXPECT_EQ(Hex(Md5Of(GetParam().input)), GetParam().hex); }

TEST_P(Md5KnownDigestTest, ByteAtATime) {
  EXPECT_EQ(HexInPieces(GetParam().input, {1}), GetParam().hex);
}

TEST_P(Md5KnownDigestTest, OddPieces) {
  // The sizes 63 and 65 make a piece end one byte before or after a block boundary, depending on
  // what came before it.
  EXPECT_EQ(HexInPieces(GetParam().input, {3, 7, 13, 1, 63, 65, 2}), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(Rfc1321, Md5KnownDigestTest, testing::ValuesIn(kRfc1321Suite));
INSTANTIATE_TEST_SUITE_P(PaddingBoundaries, Md5KnownDigestTest,
                         testing::ValuesIn(kPaddingBoundaries));

TEST(Md5Test, IncrementalMatchesOneCallAroundBlockBoundaries) {
  const std::string bytes = LcgBytes(300);
  // Piece sizes, cycled; {0, 9} puts a zero-sized Update between the others.
  const std::vector<std::vector<size_t>> splits = {{1},     {3},        {7},     {55},  {56},
                                                   {57},    {63},       {64},    {65},  {127},
                                                   {5, 59}, {55, 1, 8}, {64, 1}, {0, 9}};
  // The lengths sit around multiples of 64 and around the 55/56 padding limits, up to 300 bytes of
  // generator output.
  for (size_t length : {0,   1,   54,  55,  56,  57,  63,  64,  65,  119, 120,
                        121, 127, 128, 129, 191, 192, 193, 255, 256, 300}) {
    const std::string_view input(bytes.data(), length);
    const std::string expected = Hex(Md5Of(input));
    for (const auto& split : splits) {
      EXPECT_EQ(HexInPieces(input, split), expected)
          << "length " << length << ", first piece " << split[0];
    }
    // Every two-piece split at every position.
    for (size_t cut = 0; cut <= length; ++cut) {
      Md5 md5;
      md5.Update(input.substr(0, cut));
      md5.Update(input.substr(cut));
      // ASSERT stops this test at the first bad split, which avoids hundreds of repeated failures.
      ASSERT_EQ(Hex(md5.Final()), expected) << "length " << length << ", cut at " << cut;
    }
  }
}

TEST(Md5Test, EmptyUpdatesChangeNothing) {
  Md5 md5;
  md5.Update("", 0);
  md5.Update("ab");
  // Update must accept a null pointer with size 0 without reading it.
  md5.Update(nullptr, 0);
  md5.Update("c");
  md5.Update(std::string_view());
  // The expected value is the digest of "abc", so the empty calls added no bytes.
  EXPECT_EQ(Hex(md5.Final()), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5Test, ObjectStartsAfreshAfterFinal) {
  Md5 md5;
  // Final resets the object, so the next Update starts a new message and this earlier text must
  // not affect the digest.
  md5.Update("something else entirely");
  (void)md5.Final();
  md5.Update("abc");
  EXPECT_EQ(Hex(md5.Final()), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Md5Test, MultiMegabyteInput) {
  // 5 MiB + 123 bytes; expected value from `md5sum` over the same bytes.
  const std::string bytes = LcgBytes(5 * 1024 * 1024 + 123);
  // These two bytes confirm that LcgBytes still produces the stream that the expected digest was
  // computed from.
  ASSERT_EQ(static_cast<uint8_t>(bytes[0]), 0x75);  // the generator is the one md5sum saw
  ASSERT_EQ(static_cast<uint8_t>(bytes[15]), 0x6e);
  constexpr const char* kExpected = "73305022B25DC212087B82E0B445273A";
  EXPECT_EQ(Hex(Md5Of(bytes)), kExpected);
  // Unaligned start and odd pieces through the same data.
  EXPECT_EQ(HexInPieces(bytes, {1, 100003, 64, 4095, 1 << 20}), kExpected);
}

TEST(Md5Test, UpperHex) {
  const Md5Digest digest = Md5Of("message digest");
  EXPECT_EQ(Md5ToUpperHexAscii(digest), "F96B697D7CB7938D525A2F31AAF161D0");
  EXPECT_EQ(Md5ToUpperHex(digest), u"F96B697D7CB7938D525A2F31AAF161D0");

  Md5Digest all{};
  // i * 0x11 gives 0x00, 0x11, … 0xFF for the 16 bytes, so every hex digit appears in both places.
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i * 0x11);
  EXPECT_EQ(Md5ToUpperHexAscii(all), "00112233445566778899AABBCCDDEEFF");
  all.fill(0xff);
  EXPECT_EQ(Md5ToUpperHex(all), u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
}

TEST(Md5OfFileTest, HashesAWholeFile) {
  testing_support::TempMachineRoot root;
  // Over 1 MiB and not a whole number of blocks: several reads and a tail.
  const std::string bytes = LcgBytes(5 * 1024 * 1024 + 123);
  // The same 5 MiB + 123 bytes as MultiMegabyteInput, so the expected digest is the same.
  root.WriteFile("installer.bin", bytes);
  Md5Digest digest{};
  ASSERT_TRUE(common::Md5OfFile(root.path() / "installer.bin", digest));
  EXPECT_EQ(Hex(digest), "73305022B25DC212087B82E0B445273A");
}

TEST(Md5OfFileTest, SmallAndEmptyFiles) {
  testing_support::TempMachineRoot root;
  root.WriteFile("abc.txt", "abc");
  root.WriteFile("empty.txt", "");
  Md5Digest digest{};
  ASSERT_TRUE(common::Md5OfFile(root.path() / "abc.txt", digest));
  EXPECT_EQ(Hex(digest), "900150983CD24FB0D6963F7D28E17F72");
  // The same digest object is reused; the empty file must overwrite it with the empty-input
  // digest.
  ASSERT_TRUE(common::Md5OfFile(root.path() / "empty.txt", digest));
  EXPECT_EQ(Hex(digest), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5OfFileTest, MissingFileGivesFalse) {
  testing_support::TempMachineRoot root;
  Md5Digest digest{};
  // Filling the digest first shows whether a failed call wrote to it.
  digest.fill(0xAB);
  EXPECT_FALSE(common::Md5OfFile(root.path() / "no-such-file.bin", digest));
  EXPECT_FALSE(common::Md5OfFile(root.path() / "no-such-folder" / "file.bin", digest));
  EXPECT_EQ(Md5ToUpperHexAscii(digest), "ABABABABABABABABABABABABABABABAB")
      << "the digest is left alone on failure";
}

TEST(Md5OfFileTest, FolderGivesFalse) {
  testing_support::TempMachineRoot root;
  Md5Digest digest{};
  // A folder path exists but cannot be hashed as a file, so Md5OfFile must return false.
  EXPECT_FALSE(common::Md5OfFile(root.path(), digest));
}

}  // namespace
