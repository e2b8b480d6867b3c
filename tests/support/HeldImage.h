// An image held in a heap block of exactly its size, so that AddressSanitizer
// reports a read even one byte past the view's end; and small readers and writers
// of little-endian values in image bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ImageBuilder.h"
#include "ImageView.h"

class HeldImage {
public:
    // The first size bytes of an image, read in the given layout.
    HeldImage(const std::vector<uint8_t>& bytes, size_t size, ImageLayout layout = ImageLayout::Pe32)
        : bytes_(new uint8_t[size == 0 ? 1 : size]), view_(bytes_.get(), size, layout) {
        if (size != 0)
            std::memcpy(bytes_.get(), bytes.data(), std::min(size, bytes.size()));
    }
    explicit HeldImage(const std::vector<uint8_t>& bytes, ImageLayout layout = ImageLayout::Pe32)
        : HeldImage(bytes, bytes.size(), layout) {}
    explicit HeldImage(const BuiltImage& image, ImageLayout layout = ImageLayout::Pe32)
        : HeldImage(image.bytes, layout) {}

    const ImageView* view() const { return &view_; }
    const uint8_t* base() const { return bytes_.get(); }
    // The address offset bytes into the image (for comparing returned pointers).
    const uint8_t* at(uint64_t offset) const { return bytes_.get() + offset; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    ImageView view_;
};

// Reads all size bytes at p, so that a structure that reaches past the view
// faults under AddressSanitizer. Returns a checksum the caller can ignore.
inline uint32_t ReadWhole(const void* p, size_t size) {
    uint32_t sum = 0;
    const auto* bytes = static_cast<const volatile uint8_t*>(p);
    for (size_t i = 0; i < size; ++i)
        sum = sum * 31 + bytes[i];
    return sum;
}

template <class T> void PutLE(std::vector<uint8_t>& bytes, size_t offset, T value) {
    if (bytes.size() < offset + sizeof(T))
        bytes.resize(offset + sizeof(T));
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

template <class T> T GetLE(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The name at p as the fixtures check it: up to its first zero byte or the view's
// end; empty when p does not point into the view.
inline std::string NameIn(const ImageView* view, const void* p) {
    const auto offset = OffsetOf(view, p);
    if (!offset)
        return {};
    const auto* begin = reinterpret_cast<const char*>(view->base + *offset);
    const auto available = size_t(view->length - *offset);
    const auto* nul = static_cast<const char*>(std::memchr(begin, 0, available));
    return {begin, nul != nullptr ? size_t(nul - begin) : available};
}
