// The entry of vorlin-dump; everything it prints is RunDump's.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <ostream>

#include "Dump.h"
#include "DumpOutput.h"

namespace {

// The lists of a large page are some hundred thousand small blocks: most of the
// time of a fresh process goes to the kernel handing out the heap one 4 KiB page at
// a time. Grow the heap in large steps, keep it, and ask for transparent huge
// pages on it; the same blocks then take a few hundred faults instead of thousands.
// Only the allocator's policy changes; the memory each list uses does not.
void PrepareHeap() {
    constexpr size_t kStep = size_t(16) << 20;
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    mallopt(M_TOP_PAD, int(kStep));
    mallopt(M_TRIM_THRESHOLD, int(4 * kStep));
    mallopt(M_MMAP_THRESHOLD, int(kStep));
    // One block of a step's size makes the heap grow by it and the pad at once.
    void* probe = std::malloc(kStep / 2);
    const auto low = (reinterpret_cast<uintptr_t>(probe) + kHuge - 1) & ~(kHuge - 1);
    const auto high = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kHuge - 1);
    if (high > low)
        madvise(reinterpret_cast<void*>(low), high - low, MADV_HUGEPAGE);
    std::free(probe);
}

} // namespace

int main(int argc, char** argv) {
    PrepareHeap();
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    FdOutput output(STDOUT_FILENO);
    std::ostream out(&output);
    const int status = RunDump(args, out, std::cerr, ProcessOfMain());
    EndByStopSignal();
    return status;
}
