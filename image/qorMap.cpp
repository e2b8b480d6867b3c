#include "qorMap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace {

using ReadAtFunction = ssize_t (*)(int fd, void* buffer, size_t count, off_t offset);

// Live mappings, as the SIGBUS handler sees them. A slot holds the start and the
// length of one mapping, the file it maps (open for as long as the mapping lives)
// and how that file is read; a start of 0 marks a slot the handler skips. Views
// are mapped and released on several threads at once: a slot is claimed by a
// compare-and-exchange on slotTaken, so that two threads never win the same one,
// and its start is published after the rest, so that the handler, which may run
// on any thread whose read faulted, never pairs a start with a stale length or file.
constexpr int kSlots = 256;
std::atomic<bool> slotTaken[kSlots];
std::atomic<uintptr_t> slotStart[kSlots];
std::atomic<size_t> slotLength[kSlots];
std::atomic<int> slotFile[kSlots];
std::atomic<ReadAtFunction> slotReadAt[kSlots];
// The first read error met inside the mapping (an errno), or 0.
std::atomic<int> slotError[kSlots];
// The file's modification time when it was mapped, in nanoseconds.
std::atomic<int64_t> slotModified[kSlots];

struct sigaction previousAction;
std::once_flag handlerInstalled;

// The slot of the live mapping that holds address, or -1.
int SlotHolding(uintptr_t address) {
    for (int i = 0; i < kSlots; ++i) {
        const uintptr_t start = slotStart[i].load(std::memory_order_acquire);
        if (start != 0 && address >= start && address - start < slotLength[i].load(std::memory_order_relaxed))
            return i;
    }
    return -1;
}

// Why a read inside the mapping in slot faulted at offset: 0 when the file no
// longer reaches there (it shrank), else the error that reading the same byte
// from the file gives. Only async-signal-safe calls.
int FaultError(int slot, off_t offset) {
    uint8_t byte = 0;
    const ssize_t got = slotReadAt[slot].load(std::memory_order_relaxed)(slotFile[slot].load(std::memory_order_relaxed),
                                                                         &byte, 1, offset);
    if (got == 0)
        return 0;
    // The byte reads now, though the page did not: the page's own read failed.
    return got < 0 ? errno : EIO;
}

// A read of a page that no longer has a file behind it (another process shrank
// the file) raises SIGBUS with BUS_ADRERR, and so does one whose page could not
// be read from the disk. Inside one of our views, a private zero page takes the
// page's place and the read is retried; when the file still reaches the page, the
// error is noted for the view's owner, who refuses the file (ReadErrorOf). Any
// other SIGBUS goes on to the handler that was there before us, or to the default
// action.
void OnBusError(int signal, siginfo_t* info, void* context) {
    // Only a fault the kernel raised (si_code > 0) says where it happened; a SIGBUS
    // sent by a process (kill, sigqueue) carries the sender's data in si_addr's place.
    const bool fault = info != nullptr && info->si_code > 0;
    if (signal == SIGBUS && fault && info->si_code == BUS_ADRERR) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        const int slot = SlotHolding(address);
        if (slot >= 0) {
            const int savedErrno = errno;
            const auto pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
            const uintptr_t pageStart = address & ~(pageSize - 1);
            const int error = FaultError(slot, off_t(address - slotStart[slot].load(std::memory_order_relaxed)));
            int none = 0;
            if (error != 0)
                slotError[slot].compare_exchange_strong(none, error, std::memory_order_relaxed);
            void* page = reinterpret_cast<void*>(pageStart);
            const bool replaced =
                mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
            errno = savedErrno;
            if (replaced)
                return;
        }
    }
    if (previousAction.sa_flags & SA_SIGINFO) {
        previousAction.sa_sigaction(signal, info, context);
        return;
    }
    if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(signal);
        return;
    }
    // A sent signal that was ignored before us stays ignored; a fault cannot be.
    if (previousAction.sa_handler == SIG_IGN && !fault)
        return;
    (void)::signal(SIGBUS, SIG_DFL);
    // Returning re-executes a faulting read, which now meets the default action.
    // A sent signal has no read to re-execute: deliver it again (SA_NODEFER leaves
    // SIGBUS unblocked here, so it arrives at once).
    if (!fault)
        (void)raise(SIGBUS);
}

// Once per process; a second thread that maps a view meanwhile waits until the
// handler is in place, so that no view is ever read without it.
void InstallBusErrorHandler() {
    std::call_once(handlerInstalled, [] {
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &previousAction);
    });
}

int64_t ModifiedOf(const struct stat& status) {
    return int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
}

bool Register(const MappingHandle& mapping, int file, ReadAtFunction readAt) {
    struct stat status = {};
    const int64_t modified = fstat(file, &status) == 0 ? ModifiedOf(status) : 0;
    for (int i = 0; i < kSlots; ++i) {
        bool taken = false;
        if (slotTaken[i].compare_exchange_strong(taken, true, std::memory_order_acquire)) {
            slotModified[i].store(modified, std::memory_order_relaxed);
            slotLength[i].store(mapping.length, std::memory_order_relaxed);
            slotFile[i].store(file, std::memory_order_relaxed);
            slotReadAt[i].store(readAt, std::memory_order_relaxed);
            slotError[i].store(0, std::memory_order_relaxed);
            slotStart[i].store(reinterpret_cast<uintptr_t>(mapping.address), std::memory_order_release);
            return true;
        }
    }
    return false;
}

// The slot of a registered mapping: only the thread that claimed a slot stores
// this start there, and a mapping is released once, so the slot found is its own.
int SlotOf(const MappingHandle& mapping) {
    for (int i = 0; i < kSlots; ++i)
        if (slotTaken[i].load(std::memory_order_relaxed) &&
            slotStart[i].load(std::memory_order_acquire) == reinterpret_cast<uintptr_t>(mapping.address))
            return i;
    return -1;
}

void Unregister(const MappingHandle& mapping) {
    const int slot = SlotOf(mapping);
    if (slot < 0)
        return;
    slotStart[slot].store(0, std::memory_order_release);
    close(slotFile[slot].load(std::memory_order_relaxed));
    slotTaken[slot].store(false, std::memory_order_release);
}

// Opens path, relative to the folder open as folder (or AT_FDCWD), for reading; -1
// with the fault set when it cannot. Only a regular file counts: a directory, FIFO,
// socket or device is no file to read or map. O_NONBLOCK keeps a FIFO that appeared
// under the path from blocking open().
int OpenRegularFile(int folder, const std::string& path, off_t& size, FileFault& fault) {
    const int fd = openat(folder, path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat status = {};
    if (fd < 0) {
        // A socket cannot be opened at all (ENXIO): say what it is, not what open saw.
        const int error = errno;
        if (fstatat(folder, path.c_str(), &status, 0) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
            fault = {FileFault::Kind::NotRegular, 0, status.st_mode};
        else
            fault = {FileFault::Kind::CannotOpen, error, 0};
        return -1;
    }
    if (fstat(fd, &status) != 0)
        fault = {FileFault::Kind::CannotOpen, errno, 0};
    else if (S_ISDIR(status.st_mode))
        fault = {FileFault::Kind::Folder, 0, status.st_mode};
    else if (!S_ISREG(status.st_mode))
        fault = {FileFault::Kind::NotRegular, 0, status.st_mode};
    // A file whose size reads as 0 (most of /proc) has nothing to map, and nothing
    // the reading path could size a buffer by.
    else if (status.st_size <= 0)
        fault = {FileFault::Kind::Empty, 0, status.st_mode};
    else if (uint64_t(status.st_size) > SIZE_MAX)
        fault = {FileFault::Kind::CannotMap, EFBIG, status.st_mode};
    if (fault.kind != FileFault::Kind::None) {
        close(fd);
        return -1;
    }
    size = status.st_size;
    return fd;
}

// Maps the file open as fd. The mapping keeps a descriptor of its own, so that a
// fault inside it can be told from the file's end (the bus-error handler reads the
// faulting byte from the file with readAt).
ImageView* MapOpenFile(int fd, size_t length, FileFault& fault, ReadAtFunction readAt) {
    void* address = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        fault = {FileFault::Kind::CannotMap, errno, 0};
        return nullptr;
    }
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept < 0) {
        fault = {FileFault::Kind::CannotMap, errno, 0};
        munmap(address, length);
        return nullptr;
    }
    InstallBusErrorHandler();
    const MappingHandle mapping{address, length};
    auto* view = new (std::nothrow) ImageView(static_cast<const uint8_t*>(address), length);
    if (view == nullptr || !Register(mapping, kept, readAt)) {
        delete view;
        munmap(address, length);
        close(kept);
        fault = {FileFault::Kind::CannotMap, ENOMEM, 0};
        return nullptr;
    }
    view->mapping = mapping;
    return view;
}

} // namespace

ImageView* MapFileView(const std::string& path, FileFault* fault) {
    FileFault found;
    off_t size = 0;
    const int fd = OpenRegularFile(AT_FDCWD, path, size, found);
    ImageView* view = fd < 0 ? nullptr : MapOpenFile(fd, size_t(size), found, pread);
    if (fd >= 0)
        close(fd);
    if (fault != nullptr)
        *fault = found;
    return view;
}

int ReadErrorOf(const ImageView* view) {
    if (view == nullptr || view->mapping.address == nullptr)
        return 0;
    const int slot = SlotOf(view->mapping);
    return slot < 0 ? 0 : slotError[slot].load(std::memory_order_relaxed);
}

ImageView* ReadFileViewAs(ImageView* view, ImageLayout layout) {
    if (view == nullptr)
        return nullptr;
    auto* again = new (std::nothrow) ImageView(view->base, view->length, layout);
    if (again == nullptr)
        return nullptr;
    // The bus-error handler knows the mapping by its address, which stays: the
    // mapping's slot, and its read error, go with it to the new view.
    again->mapping = std::exchange(view->mapping, {});
    delete view;
    return again;
}

FileChange ChangeUnder(const ImageView* view) {
    if (view == nullptr || view->mapping.address == nullptr)
        return FileChange::None;
    const int slot = SlotOf(view->mapping);
    struct stat status = {};
    if (slot < 0 || fstat(slotFile[slot].load(std::memory_order_relaxed), &status) != 0)
        return FileChange::None;
    if (uint64_t(status.st_size) < view->mapping.length)
        return FileChange::Shrank;
    if (uint64_t(status.st_size) != view->mapping.length ||
        ModifiedOf(status) != slotModified[slot].load(std::memory_order_relaxed))
        return FileChange::Changed;
    return FileChange::None;
}

bool UnmapFileView(ImageView* view) {
    if (view == nullptr)
        return false;
    if (view->mapping.address != nullptr) {
        Unregister(view->mapping);
        munmap(view->mapping.address, view->mapping.length);
        view->mapping = {};
    }
    delete view;
    return true;
}

namespace {

// Reads up to size bytes from the start of fd, retrying EINTR; how many were read
// before the end of the file, or -1 with error set when a read failed.
ssize_t ReadFromStart(int fd, uint8_t* into, size_t size, FileContents::ReadAt readAt, int& error) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = readAt(fd, into + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return -1;
        }
        // The end came early: the file shrank since its size was read, or its size
        // was never its content's (sysfs reads as 4096 bytes). What it held is what
        // was read.
        if (n == 0)
            break;
        got += size_t(n);
    }
    return ssize_t(got);
}

} // namespace

thread_local FileContents::ReadBuffer FileContents::spareBuffer_;

FileContents::FileContents(int folder, const std::string& name, std::string_view prefix, ReadAt readAt) {
    off_t size = 0;
    const int fd = OpenRegularFile(folder, name, size, fault_);
    if (fd < 0)
        return;
    // Only the first bytes are read of a file that does not begin with prefix.
    if (!prefix.empty()) {
        std::array<uint8_t, 8> head{};
        const size_t want = std::min(prefix.size(), head.size());
        int error = 0;
        const ssize_t got = ReadFromStart(fd, head.data(), want, readAt, error);
        if (got < 0)
            fault_ = {FileFault::Kind::ReadFailed, error, 0};
        else if (size_t(got) < want || std::memcmp(head.data(), prefix.data(), want) != 0)
            passedOver_ = true;
    }
    if (fault_.kind == FileFault::Kind::None && !passedOver_) {
        if (size <= kReadWhole)
            Read(fd, size_t(size), readAt);
        else
            mapped_ = MapOpenFile(fd, size_t(size), fault_, readAt);
    }
    close(fd);
}

FileContents::~FileContents() {
    UnmapFileView(mapped_);
    read_.reset();
    // The larger buffer stays for the thread's next file.
    if (buffer_.capacity > spareBuffer_.capacity)
        std::swap(buffer_, spareBuffer_);
}

void FileContents::Read(int fd, size_t size, ReadAt readAt) {
    std::swap(buffer_, spareBuffer_);
    if (buffer_.capacity < size) {
        buffer_ = {};
        buffer_.bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
        buffer_.capacity = size;
    }
    int error = 0;
    const ssize_t got = ReadFromStart(fd, buffer_.bytes.get(), size, readAt, error);
    if (got < 0) {
        fault_ = {FileFault::Kind::ReadFailed, error, 0};
        return;
    }
    if (got == 0) {
        fault_ = {FileFault::Kind::Empty, 0, 0};
        return;
    }
    read_.emplace(buffer_.bytes.get(), size_t(got));
}
