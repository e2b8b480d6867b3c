// The file view under faults: a file truncated, rewritten or replaced by another
// process while its pages are shown and the page is switched; things that are no
// regular file dropped in its place; and a sparse file of more than 4 GiB. Each
// either maps and fills every page from what the system presents, or gives no
// view (the drop then shows "映射文件失败"); nothing crashes, nothing blocks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Create.h"
#include "ImageBuilder.h"
#include "PageSupport.h"
#include "TempDirTest.h"
#include "qorMap.h"
#include "qorPE.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Cell(const Pages& pages, PageKind kind, int position, size_t row, int column) {
    const ReportList* list = pages[kind]->Control(position);
    return row < list->Count() ? std::string(list->View(row, column)) : "<no row>";
}

size_t RowCount(const Pages& pages, PageKind kind, int position) {
    return pages[kind]->Control(position)->Count();
}

BuiltImage Dll(const std::string& dllName, const std::string& exportName) {
    ImageBuilder b;
    b.characteristics = 0x2102;
    b.imports = {{"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0x11), ImportThunk::ByName("Sleep", 0x22)}}};
    b.withExports = true;
    b.exports.dllName = dllName;
    b.exports.functions = {0x1010};
    b.exports.names = {{exportName, 0}};
    // Three pages of raw data at the end, so that a cut takes whole pages away.
    b.extraSections = {{".big", 0x8000, 0x3000, std::vector<uint8_t>(0x3000, 0xCC), 0x40000040}};
    return b.Build();
}

using FileFaultTest = TempDirTest;

// Runs change in a child process and waits for it: "another process".
void InAnotherProcess(const std::function<void()>& change) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        change();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The pages of a shown DLL, refilled after another process cut the file short:
// the bytes that vanished read as zeros, so each page shows what zeros mean.
TEST_F(FileFaultTest, FileTruncatedWhileShownAndPageSwitched) {
    const BuiltImage image = Dll("first.dll", "Alpha");
    struct Case {
        const char* name;
        size_t keep;
        const char* magic;      // DOS header e_magic
        size_t sections;        // rows of page 3
        size_t descriptors;     // rows of list 0 of page 5
        const char* exportName; // row 0 of list 1 of page 6
    };
    const Case cases[] = {
        // e_lfanew reads 0: the "NT headers" are zeros, no sections, no directories.
        {"to nothing", 0, "0x00000000", 0, 0, "<no row>"},
        // The headers stay; the table section is zeros: no descriptors, an export
        // directory of zeros (its tables' RVAs are 0, so no names).
        {"to the headers", image.tablesFileOffset, "0x00005A4D", 3, 0, "<no row>"},
        // The first descriptor stays; its tables, its name and the exports are zeros.
        {"inside the import table", image.tablesFileOffset + 20, "0x00005A4D", 3, 1, "<no row>"},
        // Only the raw data of the last section goes.
        {"to the tables' end", image.bytes.size() - 0x3000, "0x00005A4D", 3, 1, "Alpha"},
    };
    for (const Case& c : cases) {
        for (const bool child : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (child ? ", by another process" : ", by this process"));
            const std::string path = Write("shown.dll", image.bytes);
            ImageView* view = MapFileView(path);
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(IsValidPE(view));
            const Pages pages = BuildEveryPage();
            FillEveryPage(view, pages);
            ASSERT_EQ(Cell(pages, kExportDirectoryPage, 1, 0, 1), "Alpha");

            const auto cut = [&] { ASSERT_EQ(truncate(path.c_str(), off_t(c.keep)), 0); };
            if (child)
                InAnotherProcess(cut);
            else
                cut();
            FillEveryPage(view, pages);
            EXPECT_EQ(view->length, image.bytes.size());
            EXPECT_EQ(Cell(pages, kDosHeaderPage, 0, 0, 1), c.magic);
            EXPECT_EQ(RowCount(pages, kSectionHeaderPage, 0), c.sections);
            EXPECT_EQ(RowCount(pages, kImportDescriptorPage, 0), c.descriptors);
            EXPECT_EQ(Cell(pages, kExportDirectoryPage, 1, 0, 1), c.exportName);
            EXPECT_TRUE(UnmapFileView(view));
        }
    }
}

// Rewritten in place, the view shows the new bytes; replaced by a new file under
// the same name, it keeps showing the old one, which it still maps.
TEST_F(FileFaultTest, FileRewrittenOrReplacedWhileShown) {
    const BuiltImage first = Dll("first.dll", "Alpha");
    const BuiltImage second = Dll("other.dll", "Omega");
    ASSERT_EQ(first.bytes.size(), second.bytes.size());
    struct Case {
        const char* name;
        bool inPlace;
        const char* exportName;
    };
    for (const Case& c : {Case{"rewritten in place", true, "Omega"}, Case{"replaced by rename", false, "Alpha"}}) {
        SCOPED_TRACE(c.name);
        const std::string path = Write("shown.dll", first.bytes);
        ImageView* view = MapFileView(path);
        ASSERT_NE(view, nullptr);
        const Pages pages = BuildEveryPage();
        FillEveryPage(view, pages);
        InAnotherProcess([&] {
            if (c.inPlace) {
                const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0 || pwrite(fd, second.bytes.data(), second.bytes.size(), 0) != ssize_t(second.bytes.size()))
                    _exit(1);
                close(fd);
            } else {
                const std::string fresh = Write("fresh.dll", second.bytes);
                if (rename(fresh.c_str(), path.c_str()) != 0)
                    _exit(1);
            }
        });
        FillEveryPage(view, pages);
        EXPECT_EQ(Cell(pages, kExportDirectoryPage, 1, 0, 1), c.exportName);
        EXPECT_EQ(Cell(pages, kExportDirectoryPage, 0, 0, 4), c.inPlace ? "other.dll" : "first.dll");
        EXPECT_EQ(Cell(pages, kImportDescriptorPage, 3, 1, 0), "Sleep");
        EXPECT_TRUE(UnmapFileView(view));
    }
}

// What can be dropped in place of a file: each gives no view, at once.
TEST_F(FileFaultTest, NoRegularFileGivesNoViewWithoutBlocking) {
    const std::string file = Write("good.dll", Dll("good.dll", "Alpha").bytes);
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(Path("fifo-with-writer").c_str(), 0644), 0);
    // A writer holds the second FIFO open (O_RDWR does not wait for a reader).
    const int writer = open(Path("fifo-with-writer").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "MZ", 2), 2);

    const int listener = ListeningSocket("socket");
    ASSERT_GE(listener, 0);

    ASSERT_EQ(symlink(Path("loop-b").c_str(), Path("loop-a").c_str()), 0);
    ASSERT_EQ(symlink(Path("loop-a").c_str(), Path("loop-b").c_str()), 0);
    ASSERT_EQ(symlink(Path("fifo").c_str(), Path("link-to-fifo").c_str()), 0);
    ASSERT_EQ(symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), Path("link-to-file").c_str()), 0);

    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"a FIFO without a writer", Path("fifo")},
        {"a FIFO with a writer and data", Path("fifo-with-writer")},
        {"a listening socket", Path("socket")},
        // /dev/zero could be mapped; it is no file.
        {"a character device that maps", "/dev/zero"},
        {"a character device", "/dev/urandom"},
        {"a symbolic-link loop", Path("loop-a")},
        {"a link to a FIFO", Path("link-to-fifo")},
        {"a dangling link", Path("dangling")},
    };
    // A regression that blocks ends the test program instead of hanging the run.
    alarm(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageView* view = MapFileView(c.path);
        EXPECT_EQ(view, nullptr);
        UnmapFileView(view);
    }
    // A link to a regular file is that file.
    ImageView* linked = MapFileView(Path("link-to-file"));
    ASSERT_NE(linked, nullptr);
    EXPECT_TRUE(IsValidPE(linked));
    EXPECT_TRUE(UnmapFileView(linked));
    alarm(0);
    close(writer);
    close(listener);
}

// chmod 000 keeps an ordinary user from opening the file; root reads it anyway.
TEST_F(FileFaultTest, UnreadableFileGivesNoView) {
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which reads a file whatever its mode";
    const std::string path = Write("locked.dll", Dll("locked.dll", "Alpha").bytes);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(MapFileView(path), nullptr);
    // A folder that cannot be searched hides a readable file inside it.
    const std::string folder = Path("closed");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    Write("closed/inside.dll", Dll("inside.dll", "Alpha").bytes);
    ASSERT_EQ(chmod(folder.c_str(), 0), 0);
    EXPECT_EQ(MapFileView(folder + "/inside.dll"), nullptr);
}

long MinorFaults() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// A sparse file past 4 GiB: mapped whole, every page filled, and only the pages
// the headers and tables lie on are read (the holes read as zeros). The NT
// headers lie at 0xFFFFFFF0, so the file, optional and data-directory headers
// lie past 4 GiB, while the section table, placed in 32-bit arithmetic, wraps
// round to offset 0xE8.
TEST_F(FileFaultTest, SparseFileBeyondFourGiB) {
    const uint64_t size = (uint64_t(1) << 32) + 0x10000;
    const std::string path = Path("sparse.dll");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        GTEST_SKIP() << "the temporary folder holds no file of " << size << " bytes";
    }
    const auto put = [&](uint64_t offset, const void* data, size_t length) {
        ASSERT_EQ(pwrite(fd, data, length, off_t(offset)), ssize_t(length));
    };
    const auto put32 = [&](uint64_t offset, uint32_t value) { put(offset, &value, 4); };
    const auto put16 = [&](uint64_t offset, uint16_t value) { put(offset, &value, 2); };
    const uint64_t nt = 0xFFFFFFF0u;
    put16(0, 0x5A4D);
    put32(60, uint32_t(nt));
    put32(nt, 0x00004550);
    put16(nt + 4, 0x014C);
    put16(nt + 6, 2);                // NumberOfSections
    put16(nt + 24, 0x010B);          // Magic
    put32(nt + 24 + 28, 0x00400000); // ImageBase, past 4 GiB
    put32(nt + 24 + 92, 16);         // NumberOfRvaAndSizes
    put32(nt + 24 + 104, 0x2000);    // the import directory's RVA
    // The section table at uint32(0xFFFFFFF0 + 120 + 8 * 16) = 0xE8.
    const uint64_t table = 0xE8;
    // A name's bytes past its text are the sparse file's zeros.
    put(table, ".text", 5);
    put32(table + 12, 0x1000);
    put32(table + 20, 0x400);
    put(table + 40, ".rdata", 6);
    put32(table + 40 + 12, 0x2000);
    put32(table + 40 + 20, 0x800);
    // One descriptor at 0x800 with one import by name.
    put32(0x800 + 0, 0x2040);
    put32(0x800 + 12, 0x2060);
    put32(0x800 + 16, 0x2040);
    put32(0x840, 0x2070);
    put(0x860, "far.dll", 8);
    put16(0x870, 7);
    put(0x872, "Faraway", 8);
    close(fd);

    const std::unique_ptr<ImageView, bool (*)(ImageView*)> held(MapFileView(path), UnmapFileView);
    const ImageView* view = held.get();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->length, size);
    ASSERT_TRUE(IsValidPE(view));
    ASSERT_EQ(SectionTableOffset(view), table);

    const Pages pages = BuildEveryPage();
    const long faultsBefore = MinorFaults();
    FillEveryPage(view, pages);
    // A read of the whole file would fault in about a million pages.
    EXPECT_LT(MinorFaults() - faultsBefore, 2000);

    EXPECT_EQ(Cell(pages, kDosHeaderPage, 0, 18, 1), "0xFFFFFFF0");
    EXPECT_EQ(Cell(pages, kFileHeaderPage, 0, 1, 1), "0x00000002");
    EXPECT_EQ(Cell(pages, kOptionalHeaderPage, 0, 9, 1), "0x00400000");
    EXPECT_EQ(Cell(pages, kDataDirectoryPage, 0, 1, 1), "0x00002000");
    EXPECT_EQ(RowCount(pages, kSectionHeaderPage, 0), 2u);
    EXPECT_EQ(Cell(pages, kSectionHeaderPage, 0, 1, 0), ".rdata");
    EXPECT_EQ(Cell(pages, kImportDescriptorPage, 0, 0, 0), "far.dll");
    EXPECT_EQ(Cell(pages, kImportDescriptorPage, 3, 0, 0), "Faraway");
    EXPECT_EQ(Cell(pages, kImportDescriptorPage, 3, 0, 1), "0x0007");
    // The export directory's RVA is 0 (a hole).
    EXPECT_EQ(RowCount(pages, kExportDirectoryPage, 0), 0u);
}

} // namespace
