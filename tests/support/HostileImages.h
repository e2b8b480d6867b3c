// Hostile images: files made to break a reader, each built around one count or
// offset taken from the file that a careless walk would trust. Shared by the
// hostile-image tests, the hostile-image benchmark and the fuzz seed corpus.
//
// Unless an image says otherwise it has the plain layout below: e_lfanew 0x40,
// sixteen directory entries, the section table at 0x138, and one section
// ".data" (VirtualAddress 0x1000, PointerToRawData 0x200) that covers the rest
// of the file, so that an RVA r at or above 0x1000 lies at offset r - 0xE00.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

constexpr uint32_t kLfanew = 0x40;
constexpr uint32_t kOptional = kLfanew + 24;
constexpr uint32_t kDirectories = kOptional + 96;
constexpr uint32_t kSectionTable = kLfanew + 248;
constexpr uint32_t kDataRva = 0x1000;
constexpr uint32_t kDataOffset = 0x200;

constexpr uint32_t OffsetOfRva(uint32_t rva) {
    return rva - kDataRva + kDataOffset;
}
constexpr uint32_t RvaOfOffset(uint32_t offset) {
    return offset - kDataOffset + kDataRva;
}

// The most sections NumberOfSections can count, in an order that is neither
// ascending nor free of repeats: every eighth VirtualAddress repeats the one
// before it, and one section starts at VirtualAddress 0.
std::vector<uint8_t> ManySections(uint32_t sections = 65535);

// NumberOfRvaAndSizes 0xFFFFFFFF: the section table is placed 112 bytes after the
// NT headers, over the optional header's last fields and the directory entries.
// Two sections: the first is made of LoaderFlags, NumberOfRvaAndSizes and
// entries 0 to 3, and translates the import directory to a real import table.
std::vector<uint8_t> MaxDirectoryCount();

// e_lfanew 0xFFFFFFF0: the NT headers lie far past the end of a small file.
std::vector<uint8_t> FarLfanew();

// descriptors import descriptors that all name one DLL and share one thunk table,
// which runs without a terminator to the end of a file of fileSize bytes; its
// entries alternate between an import by name and one by ordinal.
std::vector<uint8_t> SharedThunkTable(uint32_t fileSize, uint32_t descriptors);

// Tables over the headers: one section at VirtualAddress 0x10 with
// PointerToRawData 0x10, so that RVAs are offsets; the import descriptors start
// in the DOS header (RVA 0x10), the export directory is the NT headers themselves
// (RVA 0x40), its three tables lie in the headers too, and after the section
// table the file is filled up to fileSize with words that are neither zero nor an
// RVA inside the file, so the walks that reach them run on to the end of the file.
std::vector<uint8_t> HeaderOverlap(uint32_t fileSize);

// NumberOfNames and NumberOfFunctions 0xFFFFFFFF, Base 0xFFFFFFF0. The three
// tables start together at kHugeTables and run to the end of a file of fileSize
// bytes; every 32-bit word there is the RVA of the name "n" (kHugeName), so each
// name-ordinal pair reads kHugeName's low and high halves.
std::vector<uint8_t> HugeExportCounts(uint32_t fileSize);
constexpr uint32_t kHugeName = kDataRva + 0x34;
constexpr uint32_t kHugeTables = kDataRva + 0x40;

// Names without a terminator: the last tailSize bytes of the file are name bytes
// with no zero among them, ending in a lone GBK lead byte. The import DLL name,
// the names of both import-by-name entries (hint 0x0102), the export DLL name and
// the first half of the export names all start at the tail; the second half of
// the export names start at distinct places inside it. The section's name fills
// its eight bytes.
std::vector<uint8_t> UnterminatedNames(uint32_t tailSize, uint32_t exportNames);
// The offset of the tail in an image of UnterminatedNames.
uint32_t UnterminatedTailOffset(const std::vector<uint8_t>& image, uint32_t tailSize);

// NumberOfSections 0xFFFF, with the file ending 20 bytes into the section header
// after the first whole ones.
std::vector<uint8_t> SectionTableCut(uint32_t wholeHeaders);

// A resource tree that fans out on every level: the root's entries all lead to
// one type directory, its entries all to one name directory, and its entries all
// to one data entry, as many at each level as a third of a file of fileSize bytes
// holds; a walk that trusts the tree makes the cube of that many rows.
std::vector<uint8_t> ResourceFanOut(uint32_t fileSize);

// A TLS directory whose callback array runs without its zero entry to the end of
// a file of fileSize bytes, every entry the address of a callback.
std::vector<uint8_t> EndlessTlsCallbacks(uint32_t fileSize);

// descriptors delay-load descriptors that share one DLL name and one name table,
// which runs without a terminator to the end of a file of fileSize bytes,
// alternating imports by name and by ordinal.
std::vector<uint8_t> SharedDelayNameTable(uint32_t fileSize, uint32_t descriptors);

struct Image {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Every hostile image above. Small: a few KiB each (100 sections), for the fuzz
// corpus. Full: the sizes the benchmark measures (65,535 sections, files of a few
// MiB).
enum class Scale { Small, Full };
std::vector<Image> All(Scale scale);
// The images above made for the dump's own pages (resources, TLS, delay imports),
// kept apart from All so that the benchmarks' sets stay as they were.
std::vector<Image> PageTables(Scale scale);

} // namespace hostile
