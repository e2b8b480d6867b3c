// Images for the dump's own pages: imports by name and by ordinal with a Rich
// header and an overlay, and debug directories with CodeView records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "ImageBuilder.h"

inline uint32_t DirectoryOffset(const BuiltImage& image, bool pe32Plus, int entry) {
    return image.optionalOffset + (pe32Plus ? 112 : 96) + 8 * uint32_t(entry);
}

// An image with imports by name and by ordinal, from DLLs with and without ordinal
// tables, exports, a Rich header and an overlay.
inline std::vector<uint8_t> ImportingImage(bool pe32Plus) {
    ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    b.characteristics = 0x2102;
    b.rich = {{0x0104, 30795, 12}, {0x0001, 0, 93}, {0x0102, 30148, 1}, {0x00FF, 33, 40}};
    b.imports.push_back({"KERNEL32.dll",
                         {ImportThunk::ByName("ExitProcess", 0x163), ImportThunk::ByOrdinal(12),
                          ImportThunk::ByName("GetProcAddress", 0x4A0)}});
    b.imports.push_back({"WS2_32.dll", {ImportThunk::ByOrdinal(115), ImportThunk::ByOrdinal(9999)}});
    b.imports.push_back({"wsock32.DLL", {ImportThunk::ByOrdinal(3)}, false});
    b.imports.push_back({"OLEAUT32.dll", {ImportThunk::ByOrdinal(2), ImportThunk::ByOrdinal(6)}});
    b.imports.push_back({"mscoree.ocx", {ImportThunk::ByName("_CorDllMain")}});
    b.imports.push_back({"ntoskrnl.exe", {ImportThunk::ByName("IoCreateDevice")}});
    b.withExports = true;
    b.exports.functions = {0x1000};
    b.exports.names = {{"Alpha", 0}};
    BuiltImage image = b.Build();
    image.bytes.insert(image.bytes.end(), {'o', 'v', 'e', 'r', 'l', 'a', 'y'});
    return image.bytes;
}

// An image whose debug directory has a CodeView record of the given bytes, after a
// POGO entry, in a section of its own; its SizeOfData is the record's size unless
// given.
inline std::vector<uint8_t> DebugImage(bool pe32Plus, const std::string& record, uint32_t sizeOfData = 0) {
    ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    constexpr uint32_t kDebugRva = 0x3000;
    std::vector<uint8_t> data(size_t(2) * 28);
    const auto put = [&](size_t at, uint32_t value) { std::memcpy(data.data() + at, &value, 4); };
    // Entry 0: POGO with no data. Entry 1: CodeView, its record after the directory.
    put(4, 0x5F000001);
    put(12, 13);
    put(28 + 4, 0x5F000001);
    put(28 + 12, 2);
    put(28 + 16, sizeOfData != 0 ? sizeOfData : uint32_t(record.size()));
    put(28 + 20, kDebugRva + 56);
    data.insert(data.end(), record.begin(), record.end());
    b.extraSections.push_back({".debug", kDebugRva, uint32_t(data.size()), data});
    BuiltImage image = b.Build();
    // The record's file offset: the section's raw data start, from its header.
    const uint32_t header = image.sectionTableOffset + 40 * 2;
    const uint32_t raw = image.Peek<uint32_t>(header + 20);
    image.Poke<uint32_t>(raw + 28 + 24, raw + 56);
    image.Poke<uint32_t>(DirectoryOffset(image, pe32Plus, 6), kDebugRva);
    image.Poke<uint32_t>(DirectoryOffset(image, pe32Plus, 6) + 4, 2 * 28);
    return image.bytes;
}

inline std::string Rsds(const std::string& path) {
    std::string record = "RSDS";
    const uint8_t guid[16] = {0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8};
    record.append(reinterpret_cast<const char*>(guid), 16);
    record.append("\x2A\0\0\0", 4); // age 42
    return record + path + '\0';
}

inline std::string Nb10(const std::string& path) {
    std::string record = "NB10";
    record.append("\0\0\0\0", 4);
    record.append("\x44\x33\x22\x11", 4); // the signature, a time
    record.append("\x03\0\0\0", 4);       // age 3
    return record + path + '\0';
}
