// ImageView: one whole file, mapped read-only, in file layout; and the bounded
// reads every consumer makes through it. Nothing here ever reads outside
// [base, base + length).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

struct SectionIndex;

// The operating system's mapping behind a view: exactly the range to unmap.
struct MappingHandle {
    void* address = nullptr;
    size_t length = 0;
};

// How an image's headers and import tables are read. The window reads every image
// in the PE32 layout; the dump tool reads an image whose Magic is 0x20B in the
// PE32+ one, which differs in the optional header's fixed part (112 bytes, not 96,
// so the data directory and the section table lie 16 bytes further) and in the
// width of the thunk entries (8 bytes, not 4).
enum class ImageLayout { Pe32, Pe32Plus };

class ImageView {
public:
    // A view over bytes the caller owns (tests, the fuzz target, the benchmarks, and
    // the dump tool's PE32+ reading of a view it already has), read in the given layout.
    ImageView(const uint8_t* base, uint64_t length, ImageLayout layout = ImageLayout::Pe32);
    ~ImageView();
    ImageView(const ImageView&) = delete;
    ImageView& operator=(const ImageView&) = delete;

    const uint8_t* const base;
    const uint64_t length;
    // Every accessor reads the view in this layout; fixed for the view's life, since
    // the translation's section index below depends on it.
    const ImageLayout layout;
    // Set only for a view made by MapFileView; UnmapFileView releases it.
    MappingHandle mapping;
    // Built on the first translation that needs it; see RvaToFilePointer.
    mutable std::unique_ptr<const SectionIndex> sectionIndex;
};

// True when [offset, offset + size) lies wholly inside the view.
// Written as a subtraction: offset + size can wrap, length - offset cannot.
constexpr bool Fits(const ImageView& view, uint64_t offset, uint64_t size) {
    return offset <= view.length && size <= view.length - offset;
}

// The offset of p inside the view, or nothing when p does not point into it.
// Comparing integer addresses keeps a stray pointer from being formed or compared
// as if it belonged to the mapping.
inline std::optional<uint64_t> OffsetOf(const ImageView* view, const void* p) {
    if (view == nullptr || p == nullptr)
        return std::nullopt;
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(view->base);
    if (at < start || at - start >= view->length)
        return std::nullopt;
    return at - start;
}

// True when size bytes from p lie wholly inside the view.
inline bool Contains(const ImageView* view, const void* p, uint64_t size) {
    const auto offset = OffsetOf(view, p);
    return offset && Fits(*view, *offset, size);
}

// The structure at offset, or null unless all of it lies inside the view.
template <class T> const T* StructAt(const ImageView* view, uint64_t offset) {
    if (view == nullptr || !Fits(*view, offset, sizeof(T)))
        return nullptr;
    return reinterpret_cast<const T*>(view->base + offset);
}

// The structure at p, or null unless all of it lies inside the view.
template <class T> const T* StructAt(const ImageView* view, const void* p) {
    return Contains(view, p, sizeof(T)) ? static_cast<const T*>(p) : nullptr;
}

// Values are copied out of the file as they lie, so the host must be little-endian like PE.
static_assert(std::endian::native == std::endian::little, "PE fields are read in the host's byte order");

// A little-endian value at an offset of the view, or nothing when any of its bytes lies outside.
template <class T> std::optional<T> ReadAt(const ImageView* view, uint64_t offset) {
    if (view == nullptr || !Fits(*view, offset, sizeof(T)))
        return std::nullopt;
    T value;
    std::memcpy(&value, view->base + offset, sizeof(T));
    return value;
}

// The same at p, or nothing when p does not point into the view.
template <class T> std::optional<T> ReadAt(const ImageView* view, const void* p) {
    const auto offset = OffsetOf(view, p);
    return offset ? ReadAt<T>(view, *offset) : std::nullopt;
}

inline std::optional<uint16_t> ReadU16(const ImageView* view, const void* p) {
    return ReadAt<uint16_t>(view, p);
}
inline std::optional<uint32_t> ReadU32(const ImageView* view, const void* p) {
    return ReadAt<uint32_t>(view, p);
}
