// What the version, resource, delay-import and TLS pages read alike: a data
// directory entry and the image base in the view's layout, the rows a walk may
// add, a fields list of fixed rows, and UTF-16 text from the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ImageView.h"
#include "PeStructures.h"
#include "ReportList.h"
#include "TabSheet.h"

// The data directory's entries these pages follow.
constexpr uint32_t kResourceEntry = 2;
constexpr uint32_t kTlsEntry = 9;
constexpr uint32_t kDelayImportEntry = 13;

// Entry index of the data directory in the view's layout, or nothing when the
// image declares fewer entries (NumberOfRvaAndSizes) or the entry lies outside
// the view. An entry past the declared ones lies over the section table.
std::optional<IMAGE_DATA_DIRECTORY> DirectoryEntry(const ImageView* view, uint32_t index);

// ImageBase in the view's layout (64 bits in PE32+), or nothing when the optional
// header's fixed part does not lie inside the view.
std::optional<uint64_t> ImageBaseOf(const ImageView* view);

// The RVA of a virtual address of the image: va - ImageBase, or nothing when the
// address lies below the base or more than 4 GiB above it.
std::optional<uint32_t> RvaOfVa(const ImageView* view, uint64_t va);

// The file offset of an RVA by the viewer's translation, or nothing.
std::optional<uint64_t> OffsetOfRva(const ImageView* view, uint32_t rva);

// The rows one walk may add: no more than the view has 4-byte words, as the
// window's walked lists.
constexpr uint64_t RowLimitOf(const ImageView* view) {
    return view->length / 4;
}

// Appends units UTF-16LE code units at bytes, as UTF-8: a lone surrogate, which
// UTF-8 cannot carry, as the six characters "\udxxx" (its value in lowercase
// hexadecimal), so that it is seen and never dropped.
void AppendUtf16(std::string& out, const uint8_t* bytes, size_t units);

// The longest name shown whole, in bytes of the file, as for the window's names;
// a longer one is cut there and ends in kCutMark.
constexpr uint64_t kLongestName = 8192;
constexpr std::string_view kCutMark = "\xE2\x80\xA6"; // U+2026

// The names of one list, each read once per place in the file: a name of more
// than kShortName bytes is given to the list once (KeepText) and its index to
// every row that shows it. The bytes of the long names decoded for one list are
// at most the view's length, as names that do not overlap always are; once a
// name does not fit what is left, it and every further new long name are cut at
// kCutName bytes. A cut never splits a character and ends in kCutMark.
class ListNames {
public:
    static constexpr uint64_t kShortName = 32;
    static constexpr uint64_t kCutName = 15;

    // A cell as the list takes it: text to copy, or the index of a kept text.
    struct Cell {
        std::string text;
        size_t kept = ListCell::kNotKept;
        ListCell AsListCell() const { return {text, kept}; }
    };

    ListNames(const ImageView* view, ReportList* list) : view_(view), list_(list), budget_(view->length) {}

    // The name at offset in code page 936, up to its zero byte or the view's end;
    // empty when offset lies outside the view.
    Cell Ansi(std::optional<uint64_t> offset);
    // The counted UTF-16LE name of units code units at offset; the units that lie
    // past the view's end are not read.
    Cell Utf16(uint64_t offset, uint64_t units);

private:
    const ImageView* view_;
    ReportList* list_;
    uint64_t budget_;
    std::unordered_map<uint64_t, size_t> kept_; // by place in the file (offset * 2, + 1 for UTF-16): kept index
};

// "0x" and the value's digits: 8 of them in PE32, 16 in PE32+.
std::string LayoutHex(const ImageView* view, uint64_t value);
