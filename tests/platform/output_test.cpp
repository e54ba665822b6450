/*
 * Checks what platform::printLine writes to a descriptor and what it reports back. The fixture
 * gives a test a fresh pipe: printLine fills one end, then drain() reads the other until it is
 * empty. Nothing reads while printLine runs, so a line has to fit in the pipe's own buffer. The
 * failure tests use a pipe without a reader, a closed descriptor and a full device, and expect the
 * matching errno value with zero bytes written.
 */
#include "platform/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

// A pipe whose reading end the test drains after the write.
class PipeFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe(fds_), 0); }
    void TearDown() override {
        closeEnd(fds_[0]);
        closeEnd(fds_[1]);
    }

    [[nodiscard]] platform::OutputStream writer() const { return {fds_[1]}; }

    std::string drain() {
        // read() returns 0 only once no writing end is open, so without this close the loop below
        // would block forever.
        closeEnd(fds_[1]);
        std::string bytes;
        char buffer[4096];
        for (ssize_t n = 0; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        return bytes;
    }

    void closeReader() { closeEnd(fds_[0]); }

private:
    static void closeEnd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            // Keeps TearDown from closing the same number again after a test has closed this end
            // itself.
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

using PrintLineTest = PipeFixture;

TEST_F(PrintLineTest, WritesTextsAndIntegersInTheirPlainFormThenALineEnd) {
    const auto result =
        platform::printLine(writer(), "a", 42, std::string_view("\xF0\x9F\x91\xA9"), -7,
                            std::numeric_limits<std::int64_t>::min(), std::uint64_t{18446744073709551615U});
    EXPECT_EQ(drain(), "a42\xF0\x9F\x91\xA9-7-922337203685477580818446744073709551615\n");
    EXPECT_EQ(result.error, 0);
    // 3 bytes for "a42", 4 for the character, 2 for -7, 20 for each 64-bit limit and 1 for the
    // line end.
    EXPECT_EQ(result.bytesWritten, 50U);
}

TEST_F(PrintLineTest, NoValuesIsABareLineEnd) {
    const auto result = platform::printLine(writer());
    EXPECT_EQ(drain(), "\n");
    EXPECT_EQ(result.bytesWritten, 1U);
}

TEST_F(PrintLineTest, LineLongerThanTheStackBufferArrivesWhole) {
    const std::string text(4000, 'x');
    const auto result = platform::printLine(writer(), text, text);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(result.bytesWritten, 8001U);
    EXPECT_EQ(drain(), text + text + "\n");
}

TEST_F(PrintLineTest, ReaderGoneIsAnErrorNotASignal) {
    // The test process may inherit SIGPIPE ignored; the printer has to manage without that.
    static_cast<void>(std::signal(SIGPIPE, SIG_DFL));
    // With no reader and SIGPIPE at its default, a plain write() would kill the test process
    // before it could return EPIPE.
    closeReader();
    const auto result = platform::printLine(writer(), "x");
    EXPECT_EQ(result.error, EPIPE);
    EXPECT_EQ(result.bytesWritten, 0U);
}

TEST(PrintLineErrors, ClosedDescriptor) {
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto result = platform::printLine(platform::OutputStream{fd}, "x");
    EXPECT_EQ(result.error, EBADF);
    EXPECT_EQ(result.bytesWritten, 0U);
}

TEST(PrintLineErrors, FullDevice) {
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    const auto result = platform::printLine(platform::OutputStream{fd}, "x");
    ::close(fd);
    EXPECT_EQ(result.error, ENOSPC);
    EXPECT_EQ(result.bytesWritten, 0U);
}

}  // namespace
