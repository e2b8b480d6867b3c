#include "DumpHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local HeapMeter* threadMeter = nullptr;

void Tell(HeapMeter& meter) {
    const int64_t change = meter.held - meter.told;
    meter.told = meter.held;
    // Whatever tell allocates, or frees, is not the file's.
    struct Paused {
        HeapMeter& meter;
        explicit Paused(HeapMeter& m) : meter(m) { threadMeter = nullptr; }
        ~Paused() { threadMeter = &meter; }
        Paused(const Paused&) = delete;
        Paused& operator=(const Paused&) = delete;
    } paused(meter);
    meter.tell(meter, change);
}

// The usable size, as the allocator counts it, so that a block counts the same
// when it is freed, whatever size its owner gives back. A tell that throws (a
// test's, which makes the heap run out) has the block freed first, as if the
// allocation had failed.
void* Took(void* block) {
    HeapMeter* meter = threadMeter;
    if (meter == nullptr || block == nullptr)
        return block;
    const auto size = int64_t(malloc_usable_size(block));
    meter->held += size;
    if (meter->held - meter->told >= kHeapMeterStep) {
        try {
            Tell(*meter);
        } catch (...) {
            meter->held -= size;
            std::free(block);
            throw;
        }
    }
    return block;
}

void GaveBack(void* block) {
    HeapMeter* meter = threadMeter;
    if (meter == nullptr || block == nullptr)
        return;
    meter->held -= int64_t(malloc_usable_size(block));
    if (meter->told - meter->held >= kHeapMeterStep)
        Tell(*meter);
}

void* Allocate(size_t size) {
    return Took(std::malloc(size != 0 ? size : 1));
}

void* AllocateAligned(size_t size, std::align_val_t align) {
    const auto alignment = size_t(align);
    // aligned_alloc wants a size that is a multiple of the alignment.
    return Took(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment));
}

void Free(void* block) {
    GaveBack(block);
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
void operator delete(void* block, size_t) noexcept {
    Free(block);
}
void operator delete[](void* block, size_t) noexcept {
    Free(block);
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
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    Free(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    Free(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Free(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Free(block);
}

void GiveBackFreedHeap() {
    static std::atomic<bool> given{false};
    if (given.exchange(true))
        return;
    // The heap is grown in large steps and kept, for speed (main.cpp); with a
    // thread's arena for each job, what one large file freed stays in its thread's
    // arena while the next one fills another. Past a large file, freed heap at the
    // top of an arena goes back at once.
    mallopt(M_TOP_PAD, 0);
    mallopt(M_TRIM_THRESHOLD, int(kGiveBackAbove));
}
