// The system calls as this CPU makes them: every argument must reach the kernel in its place.
// mmap is the one call with six; its sixth, the offset, takes a register of its own on most CPUs
// (on 32-bit x86 the frame pointer's, which must be saved around the call).

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/linux/syscall.hpp"

namespace {

// 64 KiB: a whole number of pages on every CPU's kernel, whatever its page size.
constexpr std::size_t blockSize = 65536;
constexpr std::size_t mappedBytes = 4096;

// A file of three blocks, filled with 'a', 'b' and 'c', removed with the fixture.
class MapFileTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        std::string name = ::testing::TempDir() + "hi-map-XXXXXX";
        descriptor_ = ::mkstemp(name.data());
        ASSERT_GE(descriptor_, 0);
        ::unlink(name.c_str());
        for (const char fill : {'a', 'b', 'c'}) {
            const std::string block(blockSize, fill);
            ASSERT_EQ(::write(descriptor_, block.data(), block.size()), static_cast<ssize_t>(block.size()));
        }
    }
    void TearDown() override { ::close(descriptor_); }

    int descriptor_ = -1;
};

TEST_P(MapFileTest, MapsThePagesAtTheOffsetGiven) {
    const std::size_t block = GetParam();
    const long address = platform::kernel::map(mappedBytes, PROT_READ, MAP_PRIVATE, descriptor_, block * blockSize);
    ASSERT_FALSE(platform::kernel::failed(address)) << "error " << -address;
    const std::string mapped(reinterpret_cast<const char*>(address), mappedBytes);  // NOLINT(performance-no-int-to-ptr)
    EXPECT_EQ(mapped, std::string(mappedBytes, static_cast<char>('a' + block)));
    EXPECT_EQ(platform::kernel::unmap(reinterpret_cast<void*>(address), mappedBytes), 0);  // NOLINT
}

INSTANTIATE_TEST_SUITE_P(, MapFileTest, ::testing::Values(0U, 1U, 2U),
                         [](const ::testing::TestParamInfo<std::size_t>& paramInfo) {
                             return "Block" + std::to_string(paramInfo.param);
                         });

}  // namespace
