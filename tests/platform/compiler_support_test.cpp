// The stand-ins for the C library's byte functions that the builds without a C runtime carry.
// This test program links them in place of the C library's (an executable's own definition comes
// first). Every call below goes through a pointer that the compiler cannot see through, so that
// none is expanded inline, whatever the build's optimisation and fortification: each reaches the
// function under test.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

namespace {

// `function`, as the compiler cannot know it at the call.
template <typename Function>
Function* opaque(Function* function) {
    Function* volatile hidden = function;
    return hidden;
}

// A block copy within one buffer, "0123456789abcdefghij" at the start.
struct CopyCase {
    std::string name;
    std::size_t to;
    std::size_t from;
    std::size_t count;
    std::string expected;
};

void PrintTo(const CopyCase& copy, std::ostream* out) { *out << copy.name; }

const std::string original = "0123456789abcdefghij";

std::string copiedWith(void* (*copy)(void*, const void*, std::size_t), const CopyCase& copyCase) {
    std::string buffer = original;
    void* const result = copy(buffer.data() + copyCase.to, buffer.data() + copyCase.from, copyCase.count);
    EXPECT_EQ(result, buffer.data() + copyCase.to);
    return buffer;
}

class MemmoveTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(MemmoveTest, CopiesAsIfThroughATemporary) {
    EXPECT_EQ(copiedWith(opaque(&std::memmove), GetParam()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(, MemmoveTest,
                         ::testing::Values(
                             // Overlaps where a copy in the wrong direction reads bytes it has already written.
                             CopyCase{"OverlapToHigher", 3, 1, 10, "012123456789adefghij"},
                             CopyCase{"OverlapToLower", 1, 3, 10, "03456789abcbcdefghij"},
                             CopyCase{"OverlapByOneByte", 1, 0, 19, "00123456789abcdefghi"},
                             CopyCase{"NoOverlap", 12, 1, 7, "0123456789ab1234567j"},
                             CopyCase{"Unaligned", 5, 3, 13, "012343456789abcdefij"},
                             CopyCase{"OntoItself", 4, 4, 9, original}, CopyCase{"NothingToCopy", 2, 9, 0, original}),
                         [](const ::testing::TestParamInfo<CopyCase>& paramInfo) { return paramInfo.param.name; });

class MemcpyTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(MemcpyTest, CopiesTheBytes) { EXPECT_EQ(copiedWith(opaque(&std::memcpy), GetParam()), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(, MemcpyTest,
                         ::testing::Values(CopyCase{"Apart", 12, 1, 7, "0123456789ab1234567j"},
                                           CopyCase{"Unaligned", 11, 1, 9, "0123456789a123456789"},
                                           CopyCase{"NothingToCopy", 0, 5, 0, original}),
                         [](const ::testing::TestParamInfo<CopyCase>& paramInfo) { return paramInfo.param.name; });

TEST(Memset, FillsOnlyTheRangeWithTheLowByte) {
    std::string buffer = original;
    // Only the low byte of the value counts: 0x17A fills with 0x7A, 'z'.
    EXPECT_EQ(opaque(&std::memset)(buffer.data() + 3, 0x17A, 5), buffer.data() + 3);
    EXPECT_EQ(buffer, "012zzzzz89abcdefghij");
    opaque (&std::memset)(buffer.data() + 1, '!', 0);
    EXPECT_EQ(buffer, "012zzzzz89abcdefghij");
}

struct CompareCase {
    std::string name;
    std::string left;
    std::string right;
    std::size_t count;
    int sign;  // of the result: -1, 0 or 1
};

void PrintTo(const CompareCase& compare, std::ostream* out) { *out << compare.name; }

class MemcmpTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(MemcmpTest, OrdersByTheFirstDifferentByteAsUnsigned) {
    const CompareCase& compare = GetParam();
    const int result = opaque(&std::memcmp)(compare.left.data(), compare.right.data(), compare.count);
    EXPECT_EQ((result > 0) - (result < 0), compare.sign) << result;
}

INSTANTIATE_TEST_SUITE_P(, MemcmpTest,
                         ::testing::Values(CompareCase{"Equal", "abcdef", "abcdef", 6, 0},
                                           CompareCase{"Less", "abcdef", "abddef", 6, -1},
                                           CompareCase{"Greater", "abcdeg", "abcdef", 6, 1},
                                           CompareCase{"DifferenceBeyondTheCount", "abcdef", "abcxyz", 3, 0},
                                           CompareCase{"NothingToCompare", "a", "b", 0, 0},
                                           // 0xF0 is above 'H' as a byte, below it as a signed char.
                                           CompareCase{"HighBytesAreGreater", "\xF0", "H", 1, 1}),
                         [](const ::testing::TestParamInfo<CompareCase>& paramInfo) { return paramInfo.param.name; });

TEST(Strlen, CountsUpToTheFirstZeroByte) {
    const char text[] = "Hi \xF0\x9F\x91\xA9\0and more";
    const auto length = opaque(&std::strlen);
    EXPECT_EQ(length(text), 7U);
    EXPECT_EQ(length(text + 1), 6U);
    EXPECT_EQ(length(""), 0U);
}

}  // namespace
