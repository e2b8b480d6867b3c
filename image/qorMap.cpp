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

// Live mappings, as the SIGBUS handler sees them. A slot holds the start and the
// length of one mapping; a start of 0 marks a slot the handler skips. Views are
// mapped and released on several threads at once: a slot is claimed by a
// compare-and-exchange on slotTaken, so that two threads never win the same one,
// and its start is published after its length, so that the handler, which may
// run on any thread whose read faulted, never pairs a start with a stale length.
constexpr int kSlots = 256;
std::atomic<bool> slotTaken[kSlots];
std::atomic<uintptr_t> slotStart[kSlots];
std::atomic<size_t> slotLength[kSlots];

struct sigaction previousAction;
std::once_flag handlerInstalled;

bool InsideLiveMapping(uintptr_t address) {
    for (int i = 0; i < kSlots; ++i) {
        const uintptr_t start = slotStart[i].load(std::memory_order_acquire);
        if (start != 0 && address >= start && address - start < slotLength[i].load(std::memory_order_relaxed))
            return true;
    }
    return false;
}

// A read of a page that no longer has a file behind it (another process shrank
// the file) raises SIGBUS with BUS_ADRERR. Inside one of our views, a private
// zero page takes the vanished page's place and the read is retried; any other
// SIGBUS goes on to the handler that was there before us, or to the default
// action.
void OnBusError(int signal, siginfo_t* info, void* context) {
    // Only a fault the kernel raised (si_code > 0) says where it happened; a SIGBUS
    // sent by a process (kill, sigqueue) carries the sender's data in si_addr's place.
    const bool fault = info != nullptr && info->si_code > 0;
    if (signal == SIGBUS && fault && info->si_code == BUS_ADRERR) {
        const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
        if (InsideLiveMapping(address)) {
            const auto pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
            void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
            if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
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

bool Register(const MappingHandle& mapping) {
    for (int i = 0; i < kSlots; ++i) {
        bool taken = false;
        if (slotTaken[i].compare_exchange_strong(taken, true, std::memory_order_acquire)) {
            slotLength[i].store(mapping.length, std::memory_order_relaxed);
            slotStart[i].store(reinterpret_cast<uintptr_t>(mapping.address), std::memory_order_release);
            return true;
        }
    }
    return false;
}

void Unregister(const MappingHandle& mapping) {
    for (int i = 0; i < kSlots; ++i) {
        // Only the thread that claimed a slot stores this start there, and a mapping
        // is released once, so the slot found is this mapping's own.
        if (slotTaken[i].load(std::memory_order_relaxed) &&
            slotStart[i].load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(mapping.address)) {
            slotStart[i].store(0, std::memory_order_release);
            slotTaken[i].store(false, std::memory_order_release);
            return;
        }
    }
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

ImageView* MapOpenFile(int fd, size_t length, FileFault& fault) {
    void* address = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        fault = {FileFault::Kind::CannotMap, errno, 0};
        return nullptr;
    }
    InstallBusErrorHandler();
    const MappingHandle mapping{address, length};
    auto* view = new (std::nothrow) ImageView(static_cast<const uint8_t*>(address), length);
    if (view == nullptr || !Register(mapping)) {
        delete view;
        munmap(address, length);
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
    ImageView* view = fd < 0 ? nullptr : MapOpenFile(fd, size_t(size), found);
    // The mapping keeps the file; no file descriptor is kept.
    if (fd >= 0)
        close(fd);
    if (fault != nullptr)
        *fault = found;
    return view;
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

thread_local std::vector<uint8_t> spareBuffer;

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
            mapped_ = MapOpenFile(fd, size_t(size), fault_);
    }
    close(fd);
}

FileContents::~FileContents() {
    UnmapFileView(mapped_);
    read_.reset();
    // The larger buffer stays for the thread's next file.
    if (buffer_.capacity() > spareBuffer.capacity())
        std::swap(buffer_, spareBuffer);
}

void FileContents::Read(int fd, size_t size, ReadAt readAt) {
    std::swap(buffer_, spareBuffer);
    buffer_.resize(size);
    int error = 0;
    const ssize_t got = ReadFromStart(fd, buffer_.data(), size, readAt, error);
    if (got < 0) {
        fault_ = {FileFault::Kind::ReadFailed, error, 0};
        return;
    }
    if (got == 0) {
        fault_ = {FileFault::Kind::Empty, 0, 0};
        return;
    }
    read_.emplace(buffer_.data(), size_t(got));
}
