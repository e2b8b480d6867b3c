// Tables of the dump's own pages, laid out in code for the tests: the TLS
// directory and its callbacks, delay-load descriptors in either form, a resource
// tree and a version resource. Each is the raw data of one section the image
// builder adds (ImageBuilder::extraSections); WithTable builds the image and
// points a data-directory entry at the table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "ImageBuilder.h"

// The bytes of one section, at the RVA the section will have.
struct SectionBytes {
    uint32_t rva = 0x3000;
    std::vector<uint8_t> data;

    template <class T> void Put(size_t offset, T value) {
        if (data.size() < offset + sizeof(T))
            data.resize(offset + sizeof(T));
        std::memcpy(data.data() + offset, &value, sizeof(T));
    }
    // Appends size bytes, after padding the data to a multiple of align; returns their offset.
    size_t Append(const void* bytes, size_t size, size_t align = 1);
    size_t AppendString(const std::string& text) { return Append(text.c_str(), text.size() + 1); }
    uint32_t Rva(size_t offset) const { return uint32_t(rva + offset); }
    template <class T> T Peek(size_t offset) const {
        T value;
        std::memcpy(&value, data.data() + offset, sizeof(T));
        return value;
    }
};

// The image of builder with table added as a section named name, and data-directory
// entry index pointing at tableRva (table.rva when 0) with size.
BuiltImage WithTable(ImageBuilder builder, const char* name, uint32_t index, const SectionBytes& table, uint32_t size,
                     uint32_t tableRva = 0);

// Data-directory entry index of a built image, in the builder's layout.
void SetDirectory(BuiltImage& image, const ImageBuilder& builder, uint32_t index, uint32_t rva, uint32_t size);

// A TLS directory at the section's start in the builder's layout, its raw data
// and index slot after it, and AddressOfCallBacks leading to the callbacks, which
// are followed by a zero entry unless terminated is false (the array then ends
// with the section's data).
SectionBytes TlsTable(const ImageBuilder& builder, const std::vector<uint64_t>& callbacks, bool terminated = true);
// The offset in the section of the callback array of TlsTable.
constexpr size_t kTlsCallbacksAt = 0x40;

// Delay-load descriptors for dlls, at the section's start, then for each its name
// table, address table, hint and name entries and name. In the old form
// (addresses true) every field but Attributes is a virtual address, Attributes 0,
// and so are the name table's entries by name; in the other Attributes is 1.
SectionBytes DelayTable(const ImageBuilder& builder, const std::vector<ImportDll>& dlls, bool addresses);

// A name or an id at one level of the resource tree.
using ResourceKey = std::variant<uint16_t, std::u16string>;
struct ResourceLeaf {
    ResourceKey type;
    ResourceKey name;
    uint16_t language = 0x0409;
    std::vector<uint8_t> data;
    uint32_t codePage = 0;
};
// The resource tree of the leaves, in the order given (one directory per distinct
// type, and per distinct name within a type), the directories first, then the
// names, the data entries and the data.
struct ResourceTree {
    SectionBytes bytes;
    // Each directory's offset in the section, in the order of a walk: the root, then
    // each type's directory followed by its names' directories.
    std::vector<uint32_t> directories;
    std::vector<uint32_t> dataEntries; // each leaf's IMAGE_RESOURCE_DATA_ENTRY
};
ResourceTree ResourceTable(const std::vector<ResourceLeaf>& leaves, uint32_t rva = 0x3000);

// A VS_VERSIONINFO block: the fixed file info of the versions given (each as its
// four parts) and one StringTable per language, each a list of key and value.
struct VersionTable {
    std::string language; // eight hexadecimal digits, "040904B0"
    std::vector<std::pair<std::u16string, std::u16string>> strings;
};
struct VersionInfo {
    uint16_t fileVersion[4] = {1, 2, 3, 4};
    uint16_t productVersion[4] = {5, 6, 7, 8};
    uint32_t fileFlagsMask = 0x3F;
    uint32_t fileFlags = 0;
    uint32_t fileOS = 0x00040004;
    uint32_t fileType = 2;
    uint32_t fileSubtype = 0;
    std::vector<VersionTable> tables;
};
std::vector<uint8_t> VersionBlock(const VersionInfo& info);

// Well-formed images of each of these tables, by file name: TLS callbacks in both
// layouts, delay-load descriptors in both forms, a resource tree of ids and names,
// and the same with a version resource of two languages.
struct PageFixture {
    const char* name;
    std::vector<uint8_t> bytes;
};
std::vector<PageFixture> PageFixtures();
