#include "DumpHeap.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

thread_local HeapMeter* threadMeter = nullptr;

void ReportStep(HeapMeter& meter) {
    const int64_t change = meter.held - meter.reported;
    meter.reported = meter.held;
    // Whatever onStep allocates, or frees, is not the file's.
    struct Paused {
        HeapMeter& meter;
        explicit Paused(HeapMeter& m) : meter(m) { threadMeter = nullptr; }
        ~Paused() { threadMeter = &meter; }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;
    } paused(meter);
    meter.onStep(meter, change);
}

// A block counts the size asked for, which its owner gives back when it frees it
// (the standard containers do); a block freed without its size gives back what
// the allocator says it holds, a few bytes more. Asking the allocator for every
// block made the meter a tenth of a run's time. An onStep that throws (a test's,
// which makes the heap run out) has the block freed first, as if the allocation
// had failed.
void* CountTaken(void* block, size_t asked) {
    HeapMeter* meter = threadMeter;
    if (meter == nullptr || block == nullptr)
        return block;
    const auto size = int64_t(asked);
    meter->held += size;
    if (meter->held - meter->reported >= kHeapMeterStep) {
        try {
            ReportStep(*meter);
        } catch (...) {
            meter->held -= size;
            std::free(block);
            throw;
        }
    }
    return block;
}

// size 0: the owner did not say.
void CountGivenBack(void* block, size_t size) {
    HeapMeter* meter = threadMeter;
    if (meter == nullptr || block == nullptr)
        return;
    meter->held -= int64_t(size != 0 ? size : malloc_usable_size(block));
    if (meter->reported - meter->held >= kHeapMeterStep)
        ReportStep(*meter);
}

void* Allocate(size_t size) {
    return CountTaken(std::malloc(size != 0 ? size : 1), size);
}

void* AllocateAligned(size_t size, std::align_val_t align) {
    const auto alignment = size_t(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return CountTaken(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment), size);
}

void Free(void* block, size_t size = 0) {
    CountGivenBack(block, size);
    std::free(block);
}

} // namespace

HeapMeter* SetHeapMeter(HeapMeter* meter) {
    HeapMeter* before = threadMeter;
    threadMeter = meter;
    return before;
}

// The program's allocation functions: the standard library's own, plus the count.
void* operator new(size_t size) {
    void* block = Allocate(size);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, nothrow);
}
void* operator new(size_t size, std::align_val_t align) {
    void* block = AllocateAligned(size, align);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void* operator new[](size_t size, std::align_val_t align) {
    return operator new(size, align);
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return AllocateAligned(size, align);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, align, nothrow);
}
void operator delete(void* block) noexcept {
    Free(block);
}
void operator delete[](void* block) noexcept {
    Free(block);
}
void operator delete(void* block, size_t size) noexcept {
    Free(block, size);
}
void operator delete[](void* block, size_t size) noexcept {
    Free(block, size);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Free(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    Free(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    Free(block);
}
void operator delete(void* block, size_t size, std::align_val_t) noexcept {
    Free(block, size);
}
void operator delete[](void* block, size_t size, std::align_val_t) noexcept {
    Free(block, size);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Free(block);
}
