/*
 * Turns raw parts of a PE image into what the dump's pages show: directory entries, RVAs, file
 * offsets and decoded names. The free functions check each step and return nothing when one fails,
 * so a filler can skip a field instead of reading outside the view. ListNames decodes names for
 * one list, and its Ansi and Utf16 share one byte budget and one table of kept texts. Both try a
 * short copy first, then a text already kept, then the budget, and only then keep a new text.
 */
#include "PageReads.h"

#include <algorithm>
#include <cstring>

#include "Create.h"
#include "Formats.h"
#include "Text.h"
#include "qorPE.h"

std::optional<IMAGE_DATA_DIRECTORY> DirectoryEntry(const ImageView* view, uint32_t index) {
    // The declared count comes from the image and may exceed the fixed array size, so index must
    // pass both limits.
    if (view == nullptr || index >= IMAGE_NUMBEROF_DIRECTORY_ENTRIES || index >= GetNumberOfRvaAndSizes(view))
        return std::nullopt;
    const auto first = OffsetOf(view, GetDataDirectory(view));
    if (!first)
        return std::nullopt;
    const auto* entry = StructAt<IMAGE_DATA_DIRECTORY>(view, *first + uint64_t(index) * sizeof(IMAGE_DATA_DIRECTORY));
    if (entry == nullptr)
        return std::nullopt;
    return *entry;
}

std::optional<uint64_t> ImageBaseOf(const ImageView* view) {
    if (view == nullptr)
        return std::nullopt;
    if (view->layout == ImageLayout::Pe32Plus) {
        const IMAGE_OPTIONAL_HEADER64* optional = GetOptionalHeader64(view);
        return optional ? std::optional<uint64_t>(optional->ImageBase) : std::nullopt;
    }
    const IMAGE_OPTIONAL_HEADER* optional = GetOptionalHeader(view);
    return optional ? std::optional<uint64_t>(optional->ImageBase) : std::nullopt;
}

std::optional<uint32_t> RvaOfVa(const ImageView* view, uint64_t va) {
    const auto base = ImageBaseOf(view);
    // The test against the base comes before the subtraction, which is unsigned and would wrap.
    // With base 0x400000, address 0x401000 gives 0x1000.
    if (!base || va < *base || va - *base > UINT32_MAX)
        return std::nullopt;
    return uint32_t(va - *base);
}

std::optional<uint64_t> OffsetOfRva(const ImageView* view, uint32_t rva) {
    return OffsetOf(view, RvaToFilePointer(view, rva));
}

namespace {

// Does not reject surrogates; AppendUtf16 keeps them out. For example, 0x20AC takes the three-byte
// branch and becomes E2 82 AC.
void AppendCodePoint(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | (code >> 6)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | (code >> 12)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (code >> 18)));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

} // namespace

void AppendUtf16(std::string& out, const uint8_t* bytes, size_t units) {
    const auto unit = [&](size_t i) { return uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8); };
    for (size_t i = 0; i < units; ++i) {
        const uint16_t first = unit(i);
        // The bound on i + 1 keeps a high surrogate in the last unit from reading past the counted
        // units; it is escaped below instead.
        if (first >= 0xD800 && first <= 0xDBFF && i + 1 < units) {
            const uint16_t second = unit(i + 1);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                AppendCodePoint(out, 0x10000 + ((uint32_t(first) - 0xD800) << 10) + (second - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only an unpaired half gets here. It uses up one unit, so the next one is still read on
        // its own.
        if (first >= 0xD800 && first <= 0xDFFF) {
            // Lowercase digits, as Python's "backslashreplace" writes one.
            char escaped[6] = {'\\', 'u'};
            for (int digit = 0; digit < 4; ++digit)
                escaped[2 + digit] = "0123456789abcdef"[(first >> (12 - 4 * digit)) & 0xF];
            out.append(escaped, sizeof(escaped));
            continue;
        }
        AppendCodePoint(out, first);
    }
}

std::string LayoutHex(const ImageView* view, uint64_t value) {
    return view->layout == ImageLayout::Pe32Plus ? Hex16(value) : Hex8(uint32_t(value));
}

namespace {

// Where to cut GBK bytes at most limit long (bytes holds more) so that no
// two-byte character is split: limit, or one less.
size_t AnsiCut(const uint8_t* bytes, size_t limit) {
    // Walks from the start because a byte such as 0x81 can be either half of a pair, so the last
    // byte alone does not tell. At the last position it reads bytes[limit], which is why bytes
    // must hold more than limit.
    size_t at = 0;
    while (at < limit) {
        const bool pair = bytes[at] >= 0x81 && bytes[at] <= 0xFE && bytes[at + 1] >= 0x40 && bytes[at + 1] <= 0xFE &&
                          bytes[at + 1] != 0x7F;
        if (pair && at + 1 == limit)
            return limit - 1;
        at += pair ? 2 : 1;
    }
    return limit;
}

// Where to cut UTF-16 units at most limit long (units holds more) so that no
// surrogate pair is split.
size_t Utf16Cut(const uint8_t* bytes, size_t limit) {
    // Needs a limit of at least 1. With limit 7, a high surrogate in unit 6 gives a cut at 6.
    const uint16_t last = uint16_t(bytes[2 * limit - 2] | bytes[2 * limit - 1] << 8);
    return last >= 0xD800 && last <= 0xDBFF ? limit - 1 : limit;
}

} // namespace

ListNames::Cell ListNames::Ansi(std::optional<uint64_t> offset) {
    if (!offset || *offset >= view_->length)
        return {};
    const uint8_t* begin = view_->base + *offset;
    const uint64_t available = view_->length - *offset;
    // One byte beyond kLongestName is searched, so that a length above it marks a name to be cut
    // and AnsiCut has its extra byte.
    const size_t searched = size_t(std::min<uint64_t>(available, kLongestName + 1));
    const auto* nul = static_cast<const uint8_t*>(std::memchr(begin, 0, searched));
    const size_t length = nul != nullptr ? size_t(nul - begin) : searched;
    const auto text = [&](size_t n) { return DecodeAnsi({reinterpret_cast<const char*>(begin), n}); };
    if (length <= kShortName)
        return {text(length)};
    // Looked up before the budget is tested, so a repeated name costs nothing and stays whole
    // after the budget has run out.
    if (const auto known = kept_.find(*offset * 2); known != kept_.end())
        return {{}, known->second};
    if (length > budget_) {
        // Zero makes every later new long name fail the test above, even one that would have
        // fitted the remainder.
        budget_ = 0;
        return {text(AnsiCut(begin, size_t(kCutName))) + std::string(kCutMark)};
    }
    budget_ -= length;
    const std::string name =
        length > kLongestName ? text(AnsiCut(begin, size_t(kLongestName))) + std::string(kCutMark) : text(length);
    return {{}, kept_.emplace(*offset * 2, list_->KeepText(name)).first->second};
}

ListNames::Cell ListNames::Utf16(uint64_t offset, uint64_t units) {
    if (offset >= view_->length)
        return {};
    const uint8_t* begin = view_->base + offset;
    // The division drops an odd last byte of the view, so a unit is never half read.
    const uint64_t length = std::min<uint64_t>(units, (view_->length - offset) / 2);
    const auto text = [&](uint64_t n) {
        std::string out;
        AppendUtf16(out, begin, size_t(n));
        return out;
    };
    if (2 * length <= kShortName)
        return {text(length)};
    // Odd keys here and even keys in Ansi keep the two decodings of one offset apart.
    if (const auto known = kept_.find(offset * 2 + 1); known != kept_.end())
        return {{}, known->second};
    if (2 * length > budget_) {
        budget_ = 0;
        return {text(Utf16Cut(begin, size_t(kCutName / 2))) + std::string(kCutMark)};
    }
    budget_ -= 2 * length;
    const std::string name = 2 * length > kLongestName
                                 ? text(Utf16Cut(begin, size_t(kLongestName / 2))) + std::string(kCutMark)
                                 : text(length);
    return {{}, kept_.emplace(offset * 2 + 1, list_->KeepText(name)).first->second};
}
