// The read-only file view: what counts as a file, the whole content and its
// length, independent views, and a file that shrinks while it is mapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "TempDirTest.h"
#include "qorMap.h"

namespace {

using Bytes = std::vector<uint8_t>;

using MapFileViewTest = TempDirTest;

// Non-zero bytes, so that a zero in a view is never mistaken for file content.
Bytes Pattern(size_t size, uint8_t seed = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(1 + (i * 7 + seed) % 251);
    return bytes;
}

bool SameAs(const ImageView* view, const Bytes& bytes) {
    return view != nullptr && view->length == bytes.size() && std::memcmp(view->base, bytes.data(), bytes.size()) == 0;
}

const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

TEST_F(MapFileViewTest, OnlyANonEmptyRegularFileIsMapped) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    Write("empty", {});
    const std::string file = Write("file", Pattern(16));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);

    const int listener = ListeningSocket("socket");
    ASSERT_GE(listener, 0);

    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a directory", Path("folder")},
        {"a missing file", Path("missing")},
        {"a missing folder", Path("missing/file")},
        {"a file used as a folder", file + "/"},
        {"an empty file", Path("empty")},
        // Opening a FIFO for reading would wait for a writer without O_NONBLOCK.
        {"a FIFO without a writer", Path("fifo")},
        {"a socket", Path("socket")},
        {"/dev/null", "/dev/null"},
        // A regular file whose size says 0 although it has content to read.
        {"a proc file", "/proc/self/status"},
        {"an empty path", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageView* view = MapFileView(c.path);
        EXPECT_EQ(view, nullptr);
        UnmapFileView(view);
    }
    close(listener);
}

TEST_F(MapFileViewTest, RegularFileGivesItsWholeContentAndLength) {
    for (const size_t size : {size_t(1), size_t(63), kPage, kPage + 1, 3 * kPage + 123}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const Bytes content = Pattern(size, uint8_t(size));
        ImageView* view = MapFileView(Write("file" + std::to_string(size), content));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(SameAs(view, content));
        // The view owns exactly its mapping.
        EXPECT_EQ(view->mapping.address, static_cast<const void*>(view->base));
        EXPECT_EQ(view->mapping.length, size);
        EXPECT_TRUE(UnmapFileView(view));
    }
}

// Another writer keeps the file open; the view shares what it writes later.
TEST_F(MapFileViewTest, FileOpenForWritingElsewhereIsMappedAndShared) {
    const std::string path = Write("shared", Pattern(100));
    const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ImageView* view = MapFileView(path);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(SameAs(view, Pattern(100)));
    const uint8_t zeros[4] = {};
    ASSERT_EQ(pwrite(writer, zeros, 4, 10), 4);
    EXPECT_EQ(view->base[10], 0);
    EXPECT_EQ(view->base[13], 0);
    EXPECT_EQ(view->base[14], Pattern(100)[14]);
    close(writer);
    EXPECT_TRUE(UnmapFileView(view));
}

TEST_F(MapFileViewTest, ReleasingOneViewLeavesTheOtherReadable) {
    const Bytes first = Pattern(2 * kPage + 5, 1);
    const Bytes second = Pattern(kPage + 9, 2);
    const std::string firstPath = Write("first", first);
    const std::string secondPath = Write("second", second);
    for (const bool releaseFirst : {true, false}) {
        SCOPED_TRACE(releaseFirst ? "release the first" : "release the second");
        ImageView* a = MapFileView(firstPath);
        ImageView* b = MapFileView(secondPath);
        // The same file twice is two views with two mappings.
        ImageView* again = MapFileView(firstPath);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_NE(a->base, again->base);
        EXPECT_TRUE(UnmapFileView(releaseFirst ? a : b));
        EXPECT_TRUE(SameAs(releaseFirst ? b : a, releaseFirst ? second : first));
        EXPECT_TRUE(SameAs(again, first));
        EXPECT_TRUE(UnmapFileView(releaseFirst ? b : a));
        EXPECT_TRUE(SameAs(again, first));
        EXPECT_TRUE(UnmapFileView(again));
    }
}

TEST(UnmapFileView, NullViewIsFalse) {
    EXPECT_FALSE(UnmapFileView(nullptr));
}

// Reads every byte of the view and counts those that differ from the file as it
// now is: content up to the new size, zeros after it.
size_t Mismatches(const ImageView* view, const Bytes& content, size_t newSize) {
    size_t wrong = 0;
    const auto* bytes = static_cast<const volatile uint8_t*>(view->base);
    for (size_t i = 0; i < view->length; ++i)
        wrong += bytes[i] != (i < newSize ? content[i] : 0);
    return wrong;
}

// Another process shrinks the file while it is mapped: the pages that lost their
// file read as zeros instead of raising SIGBUS, and the view stays usable.
TEST_F(MapFileViewTest, FileTruncatedWhileMappedReadsAsZeros) {
    const size_t size = 4 * kPage + 100;
    const Bytes content = Pattern(size, 3);
    for (const size_t newSize : {size_t(0), size_t(1), kPage / 2, kPage, 2 * kPage + 7, size - 1}) {
        SCOPED_TRACE("truncated to " + std::to_string(newSize));
        const std::string path = Write("shrinking", content);
        ImageView* view = MapFileView(path);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(SameAs(view, content));
        ASSERT_EQ(truncate(path.c_str(), off_t(newSize)), 0);
        EXPECT_EQ(Mismatches(view, content, newSize), 0u);
        // A second pass reads the replacement pages again.
        EXPECT_EQ(Mismatches(view, content, newSize), 0u);
        EXPECT_TRUE(UnmapFileView(view));
    }
}

// The same mapping read in the other layout and back: each new view has the
// bytes, the layout asked for and the one mapping, which the handler still knows
// (a page cut off later reads as zeros), and releasing the last view unmaps it.
TEST_F(MapFileViewTest, ReadAgainInAnotherLayoutTakesTheMappingOver) {
    const Bytes content = Pattern(3 * kPage, 5);
    const std::string path = Write("layouts", content);
    ImageView* view = MapFileView(path);
    ASSERT_NE(view, nullptr);
    const MappingHandle mapping = view->mapping;
    for (const ImageLayout layout : {ImageLayout::Pe32Plus, ImageLayout::Pe32}) {
        view = ReadFileViewAs(view, layout);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->layout, layout);
        EXPECT_EQ(view->mapping.address, mapping.address);
        EXPECT_EQ(view->mapping.length, mapping.length);
        EXPECT_TRUE(SameAs(view, content));
    }
    ASSERT_EQ(truncate(path.c_str(), off_t(kPage)), 0);
    EXPECT_EQ(Mismatches(view, content, kPage), 0u);
    EXPECT_EQ(ReadErrorOf(view), 0);
    EXPECT_TRUE(UnmapFileView(view));
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        EXPECT_FALSE(line.ends_with(" " + path)) << line;
    EXPECT_EQ(ReadFileViewAs(nullptr, ImageLayout::Pe32Plus), nullptr);
}

// Two views of shrinking files at once: each fault is resolved in its own view.
TEST_F(MapFileViewTest, TwoTruncatedViewsAtOnce) {
    const Bytes first = Pattern(3 * kPage, 4);
    const Bytes second = Pattern(2 * kPage + 1, 5);
    const std::string firstPath = Write("first", first);
    const std::string secondPath = Write("second", second);
    ImageView* a = MapFileView(firstPath);
    ImageView* b = MapFileView(secondPath);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(truncate(firstPath.c_str(), off_t(kPage)), 0);
    ASSERT_EQ(truncate(secondPath.c_str(), 0), 0);
    EXPECT_EQ(Mismatches(a, first, kPage), 0u);
    EXPECT_EQ(Mismatches(b, second, 0), 0u);
    EXPECT_TRUE(UnmapFileView(a));
    EXPECT_TRUE(UnmapFileView(b));
}

// A SIGBUS that is not a read of one of our views is not ours to hide: a
// mapping made behind qorMap's back, a view already released, a signal sent by
// a process. Each must still end the process.
class MapFileViewDeathTest : public MapFileViewTest {};

// Maps path directly, shrinks the file to nothing and reads the mapping.
[[noreturn]] void ReadShrunkenMapping(const std::string& path, size_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    void* p = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED || truncate(path.c_str(), 0) != 0)
        std::_Exit(0); // no fault happened: the death test fails
    // The read faults; reaching the exit means the fault was hidden.
    [[maybe_unused]] const uint8_t byte = static_cast<const volatile uint8_t*>(p)[size / 2];
    std::_Exit(0);
}

TEST_F(MapFileViewDeathTest, FaultOutsideEveryViewStillKills) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string viewed = Write("viewed", Pattern(2 * kPage));
    const std::string other = Write("other", Pattern(2 * kPage));
    EXPECT_DEATH(
        {
            // A live view, so that qorMap's handler is in place.
            if (MapFileView(viewed) == nullptr)
                std::_Exit(0);
            ReadShrunkenMapping(other, 2 * kPage);
        },
        "");
}

TEST_F(MapFileViewDeathTest, FaultInAReleasedViewsFileStillKills) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = Write("released", Pattern(2 * kPage));
    EXPECT_DEATH(
        {
            ImageView* view = MapFileView(path);
            if (view == nullptr || !UnmapFileView(view))
                std::_Exit(0);
            ReadShrunkenMapping(path, 2 * kPage);
        },
        "");
}

TEST_F(MapFileViewDeathTest, SignalSentByAProcessStillKills) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = Write("file", Pattern(kPage));
    EXPECT_DEATH(
        {
            if (MapFileView(path) == nullptr)
                std::_Exit(0);
            kill(getpid(), SIGBUS);
            std::_Exit(0);
        },
        "");
}

// A process can queue a SIGBUS whose si_addr field names a live view. That is
// no read of the view: the view's page must stay as it is and the process die.
TEST_F(MapFileViewDeathTest, SentSignalNamingAViewStillKills) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = Write("file", Pattern(kPage));
    EXPECT_DEATH(
        {
            ImageView* view = MapFileView(path);
            if (view == nullptr)
                std::_Exit(0);
            siginfo_t info = {};
            info.si_signo = SIGBUS;
            info.si_code = SI_QUEUE;
            info.si_addr = const_cast<uint8_t*>(view->base);
            syscall(SYS_rt_sigqueueinfo, getpid(), SIGBUS, &info);
            std::_Exit(0);
        },
        "");
}

// A SIGBUS handler that was there before the first view is still called for a
// fault that is not ours.
void EarlierHandler(int) {
    static const char message[] = "earlier handler ran\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    _exit(3);
}

TEST_F(MapFileViewDeathTest, EarlierHandlerIsChained) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string viewed = Write("viewed", Pattern(kPage));
    const std::string other = Write("other", Pattern(2 * kPage));
    EXPECT_EXIT(
        {
            struct sigaction action = {};
            action.sa_handler = EarlierHandler;
            sigemptyset(&action.sa_mask);
            sigaction(SIGBUS, &action, nullptr);
            if (MapFileView(viewed) == nullptr)
                std::_Exit(0);
            ReadShrunkenMapping(other, 2 * kPage);
        },
        ::testing::ExitedWithCode(3), "earlier handler ran");
}

} // namespace
