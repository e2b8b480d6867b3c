// A file's bytes as the dump takes them, opened once: read when small, mapped when
// large, refused for the same reasons as the window's view refuses it; EINTR
// retried, any other read error a fault, a file that shrinks while it is read
// given as the bytes it held.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "TempDirTest.h"
#include "qorMap.h"

namespace {

using Bytes = std::vector<uint8_t>;
using FileContentsTest = TempDirTest;

// True when the process maps the file at path now (a line of /proc/self/maps ends with it).
bool MappedNow(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.ends_with(" " + path))
            return true;
    }
    return false;
}

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(1 + i * 7 % 251);
    return bytes;
}

// The faulty reads a test puts in pread's place; each call takes the next step.
// A step of n > 0 reads n bytes, 0 is the end of the file, -errno fails.
std::vector<ssize_t> steps;
size_t nextStep = 0;

size_t bytesRead = 0;

ssize_t ScriptedRead(int fd, void* buffer, size_t count, off_t offset) {
    if (nextStep == steps.size()) {
        const ssize_t n = pread(fd, buffer, count, offset);
        bytesRead += n > 0 ? size_t(n) : 0;
        return n;
    }
    const ssize_t step = steps[nextStep++];
    if (step > 0)
        bytesRead += std::min(count, size_t(step));
    if (step < 0) {
        errno = int(-step);
        return -1;
    }
    return step == 0 ? 0 : pread(fd, buffer, std::min(count, size_t(step)), offset);
}

TEST_F(FileContentsTest, ReadsOrMapsByTheSize) {
    struct Case {
        const char* name;
        size_t size;
        bool mapped;
    };
    const Case cases[] = {
        {"one byte", 1, false},
        {"exactly the bound", size_t(FileContents::kReadWhole), false},
        {"one byte past it", size_t(FileContents::kReadWhole) + 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Pattern(c.size);
        const std::string path = Write("file", bytes);
        {
            const FileContents file(path);
            ASSERT_NE(file.View(), nullptr);
            EXPECT_EQ(MappedNow(path), c.mapped);
            EXPECT_EQ(file.Fault().kind, FileFault::Kind::None);
            ASSERT_EQ(file.View()->length, bytes.size());
            EXPECT_EQ(std::memcmp(file.View()->base, bytes.data(), bytes.size()), 0);
        }
        // The mapping goes with the contents.
        EXPECT_FALSE(MappedNow(path));
    }
}

// Whatever is no file to show gets the same answer from the read and from the map.
TEST_F(FileContentsTest, RefusesWhatTheMapRefusesForTheSameReason) {
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    const int listener = ListeningSocket("socket");
    Write("empty", {});
    struct Case {
        std::string path;
        FileFault::Kind kind;
        int error;
    };
    const Case cases[] = {
        {Path("missing"), FileFault::Kind::CannotOpen, ENOENT},
        {Path("missing/below"), FileFault::Kind::CannotOpen, ENOENT},
        {Path("folder"), FileFault::Kind::Folder, 0},
        {Path("fifo"), FileFault::Kind::NotRegular, 0},
        {Path("socket"), FileFault::Kind::NotRegular, 0},
        {"/dev/null", FileFault::Kind::NotRegular, 0},
        {Path("empty"), FileFault::Kind::Empty, 0},
        // Its size reads as 0, though it holds text.
        {"/proc/self/status", FileFault::Kind::Empty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const FileContents file(c.path);
        EXPECT_EQ(file.View(), nullptr);
        EXPECT_EQ(file.Fault().kind, c.kind);
        EXPECT_EQ(file.Fault().error, c.error);
        FileFault mapFault;
        EXPECT_EQ(MapFileView(c.path, &mapFault), nullptr);
        EXPECT_EQ(mapFault.kind, file.Fault().kind);
        EXPECT_EQ(mapFault.error, file.Fault().error);
        EXPECT_EQ(mapFault.type, file.Fault().type);
    }
    close(listener);
}

TEST_F(FileContentsTest, FaultyReads) {
    struct Case {
        const char* name;
        std::vector<ssize_t> steps;
        size_t length; // of the view; 0: none
        FileFault::Kind kind;
        int error;
    };
    const Case cases[] = {
        {"interrupted before any byte", {-EINTR}, 4096, FileFault::Kind::None, 0},
        {"interrupted between pieces", {1000, -EINTR, -EINTR, 96}, 4096, FileFault::Kind::None, 0},
        {"I/O error at the start", {-EIO}, 0, FileFault::Kind::ReadFailed, EIO},
        // The row a loop that stops at the first failure gets wrong: what was read
        // before the error is no whole file.
        {"I/O error after a piece", {1000, -EIO}, 0, FileFault::Kind::ReadFailed, EIO},
        {"another error after EINTR", {-EINTR, -EISDIR}, 0, FileFault::Kind::ReadFailed, EISDIR},
        {"shrunk: the end comes early", {1000, 0}, 1000, FileFault::Kind::None, 0},
        {"shrunk to nothing", {0}, 0, FileFault::Kind::Empty, 0},
    };
    const Bytes bytes = Pattern(4096);
    const std::string path = Write("file", bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        steps = c.steps;
        nextStep = 0;
        const FileContents file(path, {}, ScriptedRead);
        EXPECT_EQ(nextStep, c.steps.size()) << "every step was taken";
        EXPECT_EQ(file.Fault().kind, c.kind);
        EXPECT_EQ(file.Fault().error, c.error);
        if (c.length == 0) {
            EXPECT_EQ(file.View(), nullptr);
            continue;
        }
        ASSERT_NE(file.View(), nullptr);
        ASSERT_EQ(file.View()->length, c.length);
        EXPECT_EQ(std::memcmp(file.View()->base, bytes.data(), c.length), 0);
    }
}

// A page of a mapped file that cannot be read faults as one past the file's end
// does; the file is asked which it is, by reading the faulting byte. A file that
// shrank reads the vanished part as zeros, and nothing is wrong; one whose read
// fails where it still has bytes (a disk's error, scripted here) reads zeros too,
// and its view keeps the error, so that its owner refuses the file.
TEST_F(FileContentsTest, MappedPageThatCannotBeRead) {
    struct Case {
        const char* name;
        std::vector<ssize_t> steps; // of the read the fault makes
        int error;
    };
    const Case cases[] = {
        {"the file shrank: the byte is past its end", {}, 0},
        {"an I/O error where the file still reaches", {-EIO}, EIO},
        {"another error", {-ENXIO}, ENXIO},
    };
    constexpr size_t kPage = 4096;
    const size_t size = size_t(FileContents::kReadWhole) + 3 * kPage;
    const Bytes bytes = Pattern(size);
    const size_t kept = size - 3 * kPage;
    const size_t vanished = size - 2 * kPage + 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("large", bytes);
        steps.clear();
        nextStep = 0;
        const FileContents file(path, {}, ScriptedRead);
        ASSERT_TRUE(MappedNow(path));
        const ImageView* view = file.View();
        EXPECT_EQ(view->base[vanished], bytes[vanished]);
        EXPECT_EQ(ReadErrorOf(view), 0);
        // The last pages leave every mapping of the file; a read there faults.
        ASSERT_EQ(truncate(path.c_str(), off_t(kept)), 0);
        steps = c.steps;
        EXPECT_EQ(*static_cast<const volatile uint8_t*>(view->base + vanished), 0);
        EXPECT_EQ(nextStep, c.steps.size()) << "the fault read the byte through the file's reader";
        EXPECT_EQ(ReadErrorOf(view), c.error);
        // The pages the file still holds read as before.
        EXPECT_EQ(view->base[kept - 1], bytes[kept - 1]);
    }
}

// A walk asks for files that begin with "MZ": any other is passed over after its
// first two bytes, however large, and is no fault.
TEST_F(FileContentsTest, PrefixPassesOverOtherFilesAfterTheirFirstBytes) {
    Bytes large = Pattern(size_t(FileContents::kReadWhole) * 2);
    Bytes pe = Pattern(5000);
    pe[0] = 'M';
    pe[1] = 'Z';
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<ssize_t> steps;
        bool passedOver;
        FileFault::Kind kind;
        size_t mostRead; // bytes read in all
    };
    const Case cases[] = {
        {"begins with MZ: read whole", pe, {}, false, FileFault::Kind::None, 2 + pe.size()},
        {"large, no MZ", large, {}, true, FileFault::Kind::None, 2},
        {"one byte, M", {'M'}, {}, true, FileFault::Kind::None, 1},
        {"ZM", {'Z', 'M', 0, 0}, {}, true, FileFault::Kind::None, 2},
        {"empty: a fault before any read", {}, {}, false, FileFault::Kind::Empty, 0},
        {"the first read fails", pe, {-EIO}, false, FileFault::Kind::ReadFailed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("file", c.bytes);
        steps = c.steps;
        nextStep = 0;
        bytesRead = 0;
        const FileContents file(path, "MZ", ScriptedRead);
        EXPECT_EQ(file.PassedOver(), c.passedOver);
        EXPECT_EQ(file.Fault().kind, c.kind);
        EXPECT_EQ(file.View() != nullptr, !c.passedOver && c.kind == FileFault::Kind::None);
        EXPECT_EQ(bytesRead, c.mostRead);
    }
}

// Another process cuts the file short between its size and its read: the read
// gives what the file then held, as a shorter view.
TEST_F(FileContentsTest, FileShrunkWhileReadGivesWhatItHeld) {
    const Bytes bytes = Pattern(8192);
    const std::string path = Write("file", bytes);
    static std::string shrinking;
    shrinking = path;
    const auto shrinkFirst = [](int fd, void* buffer, size_t count, off_t offset) -> ssize_t {
        if (offset == 0 && truncate(shrinking.c_str(), 3000) != 0)
            return -1;
        return pread(fd, buffer, count, offset);
    };
    const FileContents file(path, {}, shrinkFirst);
    ASSERT_NE(file.View(), nullptr);
    ASSERT_EQ(file.View()->length, 3000u);
    EXPECT_EQ(std::memcmp(file.View()->base, bytes.data(), 3000), 0);
}

// Two at once on one thread: the buffer the thread keeps is never shared by both.
TEST_F(FileContentsTest, TwoAtOnceKeepTheirOwnBytes) {
    const Bytes first = Pattern(5000);
    const Bytes second(7000, 0xAB);
    const FileContents a(Write("a", first));
    const FileContents b(Write("b", second));
    ASSERT_NE(a.View(), nullptr);
    ASSERT_NE(b.View(), nullptr);
    EXPECT_EQ(std::memcmp(a.View()->base, first.data(), first.size()), 0);
    EXPECT_EQ(std::memcmp(b.View()->base, second.data(), second.size()), 0);
}

} // namespace
