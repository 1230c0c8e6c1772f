/*
 * Tests decodeText, which turns raw bytes into UTF-8 text. A parameterized table runs each
 * DecodeCase through decodeText and compares the result. The cases cover byte order marks, UTF-16
 * in both byte orders with surrogate pairs, and malformed UTF-8, where bad input becomes
 * replacement characters. Two more tests check that moved-in valid UTF-8 comes back in the same
 * buffer, and that input longer than one 16 MB piece decodes correctly across the boundary or
 * yields nothing once a stop was requested.
 */
#include "core/data/text_decoding.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kvale {
namespace {

using namespace std::string_literals;

// This is U+FFFD in UTF-8, the replacement character that every malformed case expects in place of
// bad input.
const std::string replacementChar = "\xEF\xBF\xBD";

// One table row. The name is turned into the gtest case name by the lambda at the end of the
// instantiation, so it must be unique and use only letters, digits or underscores.
struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string expected;
};

class DecodeTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, DecodesToUtf8) {
    EXPECT_EQ(decodeText(GetParam().bytes), GetParam().expected);
}

// Rows holding zero bytes use the s literal, because a plain const char* would end at the first
// NUL. For example, "\xFF\xFE\0\0"s keeps all four bytes and must decode to a single NUL. Adjacent
// literals such as "\xFF\xFE" "a..." stop a hex escape from swallowing a following hex-digit
// letter.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTextTest,
    ::testing::Values(
        DecodeCase{"Ascii", "time,open\n", "time,open\n"}, DecodeCase{"Empty", "", ""},
        DecodeCase{"Utf8BomRemoved",
                   "\xEF\xBB\xBF"
                   "a\xC3\xA9",
                   "a\xC3\xA9"},
        DecodeCase{"Utf8BomOnly", "\xEF\xBB\xBF", ""},
        DecodeCase{"Utf8BomKeepsLaterBom", "\xEF\xBB\xBF\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        DecodeCase{"Utf16Le",
                   "\xFF\xFE"
                   "a\0\xAC\x20"s,
                   "a\xE2\x82\xAC"},
        DecodeCase{"Utf16Be", "\xFE\xFF\0a\x20\xAC"s, "a\xE2\x82\xAC"},
        DecodeCase{"Utf16LeNul", "\xFF\xFE\0\0"s, "\0"s},
        DecodeCase{"Utf16LeSurrogatePair", "\xFF\xFE\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16BeSurrogatePair", "\xFE\xFF\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16LoneHighThenChar",
                   "\xFF\xFE\x3D\xD8"
                   "a\0"s,
                   replacementChar + "a"},
        DecodeCase{"Utf16TwoHighsThenLow", "\xFF\xFE\x3D\xD8\x3D\xD8\x00\xDE"s,
                   replacementChar + "\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16LoneLow", "\xFE\xFF\xDE\x00\x00z"s, replacementChar + "z"},
        DecodeCase{"Utf16HighAtEnd",
                   "\xFF\xFE"
                   "a\0\x3D\xD8"s,
                   "a" + replacementChar},
        DecodeCase{"Utf16OddTrailingByte",
                   "\xFF\xFE"
                   "a\0b"s,
                   "a" + replacementChar},
        DecodeCase{"Utf16HighThenOddByte", "\xFE\xFF\xD8\x3D\x00"s,
                   replacementChar + replacementChar},
        DecodeCase{"LoneContinuation", "a\x80z", "a" + replacementChar + "z"},
        DecodeCase{"OverlongTwoBytes", "\xC0\xAF", replacementChar + replacementChar},
        DecodeCase{"OverlongThreeBytes", "\xE0\x80\xAF",
                   replacementChar + replacementChar + replacementChar},
        DecodeCase{"Surrogate", "\xED\xA0\x80",
                   replacementChar + replacementChar + replacementChar},
        DecodeCase{"AboveMaximum", "\xF4\x90\x80\x80",
                   replacementChar + replacementChar + replacementChar + replacementChar},
        DecodeCase{"LeadF5", "\xF5\x80", replacementChar + replacementChar},
        DecodeCase{"TruncatedAtEnd", "x\xF0\x9F\x98", "x" + replacementChar},
        DecodeCase{"TruncatedBeforeAscii",
                   "\xE2\x82"
                   "a",
                   replacementChar + "a"},
        DecodeCase{"TruncatedBeforeLead", "\xE2\x82\xE2\x82\xAC", replacementChar + "\xE2\x82\xAC"},
        DecodeCase{"LargestScalars", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
                   "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
        DecodeCase{"BomThenMalformed", "\xEF\xBB\xBF\xFF", replacementChar},
        // Past the 16-byte ASCII stride, so the wide path hands over correctly.
        DecodeCase{"MalformedAfterLongAscii",
                   std::string(37, 'q') + "\xC3\xA9" + std::string(20, 'r') + "\xC3",
                   std::string(37, 'q') + "\xC3\xA9" + std::string(20, 'r') + replacementChar}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(DecodeText, ValidUtf8KeepsItsBuffer) {
    // 4000 ASCII bytes, a three-byte sequence, then more ASCII. The input is valid UTF-8 and far
    // too long for in-object storage, so keeping the buffer shows up as an equal data() address.
    std::string bytes = std::string(4000, 'x') + "\xE2\x82\xAC" + std::string(100, 'y');
    // The copy holds the expected text, since bytes is moved from on the next lines.
    const std::string copy = bytes;
    // Compared as addresses: printed as text on a failure it would be read after the move.
    const void* const buffer = bytes.data();
    const std::string out = decodeText(std::move(bytes));
    EXPECT_EQ(out, copy);
    // Equal addresses show the decoder returned the moved-in storage rather than building a new
    // string.
    EXPECT_EQ(static_cast<const void*>(out.data()), buffer);
}

// The text is checked in 16 MB pieces: a sequence across a piece's end is whole, a
// malformed byte just before it is replaced, a stop asked before answers nothing.
TEST(DecodeText, PiecesJoinAtTheirEdges) {
    // 16 << 20 is 16,777,216 bytes, the size of one piece.
    constexpr std::size_t piece = std::size_t{16} << 20;
    // The head ends two bytes before the piece boundary. A following three-byte sequence then has
    // two bytes in the first piece and one in the second.
    const std::string head(piece - 2, 'a');
    for (const auto& [bytes, expected] : std::initializer_list<std::pair<std::string, std::string>>{
             {head + "\xE2\x82\xAC" + "z", head + "\xE2\x82\xAC" + "z"},
             {head + "b\xF0\x9F\x98\x80", head + "b\xF0\x9F\x98\x80"},
             {head + "\xC3(" + "z", head + replacementChar + "(z"},
             {head + "b\xE2\x82", head + "b" + replacementChar},
         }) {
        // A plain == keeps a failure from printing multi-megabyte strings. The expected size tells
        // the cases apart.
        EXPECT_TRUE(decodeText(bytes) == expected) << "case " << expected.size();
    }
    std::stop_source stopped;
    stopped.request_stop();
    // The stop is requested before the call, so even this valid input must give an empty result.
    EXPECT_TRUE(decodeText(head, stopped.get_token()).empty());
}

}  // namespace
}  // namespace kvale
