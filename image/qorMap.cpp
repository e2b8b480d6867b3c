#include "qorMap.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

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

} // namespace

ImageView* MapFileView(const std::string& path) {
    // Only a regular file counts: a directory, FIFO, socket or device is no file to
    // map. O_NONBLOCK keeps a FIFO that appeared under the path from blocking open().
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status = {};
    void* address = MAP_FAILED;
    size_t length = 0;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
        uint64_t(status.st_size) <= SIZE_MAX) {
        length = size_t(status.st_size);
        address = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    }
    // The mapping keeps the file; no file descriptor is kept.
    close(fd);
    if (address == MAP_FAILED)
        return nullptr;

    InstallBusErrorHandler();
    const MappingHandle mapping{address, length};
    auto* view = new (std::nothrow) ImageView(static_cast<const uint8_t*>(address), length);
    if (view == nullptr || !Register(mapping)) {
        delete view;
        munmap(address, length);
        return nullptr;
    }
    view->mapping = mapping;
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
