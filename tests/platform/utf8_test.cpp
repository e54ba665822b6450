/*
 * Checks UTF-8 decoding and encoding through one table: a text must decode to its listed code
 * points, and those must encode back to the same bytes. Malformed texts and invalid code points
 * end the program with status 2, so those tests run the call in a child process and match its
 * whole standard error, from first character to last.
 */
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/text.hpp"

namespace {

using platform::CodePoint;

struct Utf8Case {
    std::string name;
    std::string text;
    std::vector<CodePoint> codePoints;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const Utf8Case& testCase, std::ostream* out) { *out << testCase.name; }

// The boundaries of each encoded length, and the program's own message.
const std::vector<Utf8Case> utf8Cases = {
    {"Empty", "", {}},
    {"Ascii", "A\x7F", {0x41, 0x7F}},
    {"TwoBytes", "\xC2\x80\xDF\xBF", {0x80, 0x7FF}},
    {"ThreeBytes", "\xE0\xA0\x80\xEF\xBF\xBF", {0x800, 0xFFFF}},
    {"FourBytes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},
    {"Greeting",
     "Hi \xF0\x9F\x91\xA9 and \xF0\x9F\x91\xA8",
     {0x48, 0x69, 0x20, 0x1F469, 0x20, 0x61, 0x6E, 0x64, 0x20, 0x1F468}},
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, DecodesEveryCodePointInOrder) {
    // The result holds at most 64 code points; the longest text here, the greeting, gives 10.
    const auto decoded = platform::decodeUtf8<64>(GetParam().text);
    EXPECT_EQ(std::vector<CodePoint>(decoded.begin(), decoded.end()), GetParam().codePoints);
}

TEST_P(Utf8Test, EncodingEachCodePointGivesBackTheText) {
    std::string encoded;
    // The empty case skips the loop and compares two empty strings. For TwoBytes, 0x80 adds C2 80
    // and 0x7FF adds DF BF.
    for (const CodePoint codePoint : GetParam().codePoints) {
        encoded += platform::encodeUtf8(codePoint).text();
    }
    EXPECT_EQ(encoded, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(, Utf8Test, ::testing::ValuesIn(utf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& paramInfo) { return paramInfo.param.name; });

struct MalformedCase {
    std::string name;
    std::string text;
    // An offset here is where the bad sequence starts, not where it breaks off: 2 for Truncated,
    // just after "ab". The text goes into a regular expression as it stands, so characters special
    // there would need escaping.
    std::string report;
};

void PrintTo(const MalformedCase& testCase, std::ostream* out) { *out << testCase.name; }

class MalformedUtf8Test : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedUtf8Test, IsFatal) {
    EXPECT_EXIT(static_cast<void>(platform::decodeUtf8<64>(GetParam().text)), ::testing::ExitedWithCode(2),
                "^hi: fatal: " + GetParam().report + "\n$");
}

// Overlong spells U+0000 in two bytes, Surrogate spells U+D800, and BeyondUnicode spells U+110000,
// one past the last code point. The 65 letters are one more than the capacity.
INSTANTIATE_TEST_SUITE_P(
    , MalformedUtf8Test,
    ::testing::Values(MalformedCase{"Truncated", "ab\xF0\x9F\x91", "invalid UTF-8 at byte 2"},
                      MalformedCase{"Overlong", "\xC0\x80", "invalid UTF-8 at byte 0"},
                      MalformedCase{"Surrogate", "x\xED\xA0\x80", "invalid UTF-8 at byte 1"},
                      MalformedCase{"BeyondUnicode", "\xF4\x90\x80\x80", "invalid UTF-8 at byte 0"},
                      MalformedCase{"StrayTrailByte", "\x80", "invalid UTF-8 at byte 0"},
                      MalformedCase{"LongerThanTheCapacity", std::string(65, 'a'),
                                    "a text of 65 bytes does not fit a sequence of 64 code points"}),
    [](const ::testing::TestParamInfo<MalformedCase>& paramInfo) { return paramInfo.param.name; });

class InvalidCodePointTest : public ::testing::TestWithParam<CodePoint> {};

TEST_P(InvalidCodePointTest, IsFatal) {
    // The report gives the number in decimal: 0xD800 appears as 55296.
    EXPECT_EXIT(static_cast<void>(platform::encodeUtf8(GetParam())), ::testing::ExitedWithCode(2),
                "^hi: fatal: code point " + std::to_string(GetParam()) + " is not a Unicode scalar value\n$");
}

INSTANTIATE_TEST_SUITE_P(, InvalidCodePointTest, ::testing::Values(-1, 0xD800, 0xDFFF, 0x110000),
                         [](const ::testing::TestParamInfo<CodePoint>& paramInfo) {
                             switch (paramInfo.param) {
                                 case -1:
                                     return "Negative";
                                 case 0xD800:
                                     return "FirstSurrogate";
                                 case 0xDFFF:
                                     return "LastSurrogate";
                                 default:
                                     return "BeyondUnicode";
                             }
                         });

}  // namespace
