#include "ImportHash.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Hashes.h"
#include "OrdinalNames.h"

// The corpora's import hashes are those of one widely used library, and its walk
// has bounds and tests of its own that decide which imports a hash holds. They are
// followed here, each where the library applies it: a name of other characters
// is left out, a table that looks bogus counts as empty, and at most 0x2000
// entries are read over all the tables of an image.

namespace {

constexpr size_t kDescriptorSize = 20;
constexpr uint64_t kMaxDllName = 0x200;
constexpr uint64_t kMaxFunctionName = 0x200;
constexpr size_t kMaxEntries = 0x2000;
// A table whose RVAs spread wider than this, or repeat this often, is no table.
constexpr uint64_t kMaxAddressSpread = uint64_t(128) << 20;
constexpr size_t kMaxRepeats = 15;
// A descriptor whose tables give no import counts as an error; after this many
// the walk ends.
constexpr int kMaxErrors = 5;

bool IsAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The characters of a DLL name as a DOS file name has them, and path separators.
bool IsDosFileName(std::string_view name) {
    static constexpr std::string_view kExtra = "!#$%&'()-@^_`{}~+,.;=[]\\/";
    return std::all_of(name.begin(), name.end(), [](char c) {
        return IsAlnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
    });
}

// The characters of a function name, mangled names' included.
bool IsFunctionName(std::string_view name) {
    static constexpr std::string_view kExtra = "._?@$()<>";
    return std::all_of(name.begin(), name.end(), [](char c) {
        return IsAlnum(static_cast<unsigned char>(c)) || kExtra.find(c) != std::string_view::npos;
    });
}

std::string Lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return lower;
}

// The lowest and highest value added.
struct Spread {
    uint64_t low = std::numeric_limits<uint64_t>::max();
    uint64_t high = 0;
    std::vector<uint64_t> seen;

    uint64_t Width() const { return seen.empty() ? 0 : high - low; }
    // True when value was added before.
    bool Add(uint64_t value) {
        const bool repeated = std::find(seen.begin(), seen.end(), value) != seen.end();
        if (!repeated)
            seen.push_back(value);
        low = std::min(low, value);
        high = std::max(high, value);
        return repeated;
    }
};

struct Walk {
    const PeReading& image;
    size_t thunkSize;
    uint64_t ordinalFlag;
    size_t entries = 0; // read over every table so far

    uint64_t ThunkAt(std::string_view bytes) const {
        uint64_t value = 0;
        std::memcpy(&value, bytes.data(), thunkSize);
        return value;
    }

    // The table's entries up to its zero one. Nothing at all when an entry cannot be
    // read (the table is broken) and an empty table when it looks bogus.
    std::optional<std::vector<uint64_t>> Table(uint32_t start, uint64_t maxLength) {
        std::vector<uint64_t> table;
        Spread low32;
        Spread wide;
        size_t repeats = 0;
        for (uint64_t rva = start; rva != 0;) {
            if (rva >= uint64_t(start) + maxLength || entries > kMaxEntries)
                break;
            ++entries;
            if (repeats >= kMaxRepeats || low32.Width() > kMaxAddressSpread || wide.Width() > kMaxAddressSpread)
                return std::vector<uint64_t>();
            const std::optional<std::string_view> bytes =
                rva > std::numeric_limits<uint32_t>::max() ? std::nullopt : image.BytesAtRva(uint32_t(rva), thunkSize);
            if (!bytes || bytes->size() != thunkSize)
                return std::nullopt;
            const uint64_t entry = ThunkAt(*bytes);
            // An entry that points into its own table is no import.
            if (entry >= start && entry <= rva)
                break;
            if (entry != 0) {
                if ((entry & ordinalFlag) != 0) {
                    if ((entry & 0x7FFFFFFF) > 0xFFFF)
                        return std::vector<uint64_t>();
                } else if ((entry >= (uint64_t(1) << 32) ? wide : low32).Add(entry)) {
                    ++repeats;
                }
            }
            if (entry == 0)
                break;
            rva += thunkSize;
            table.push_back(entry);
        }
        return table;
    }
};

// One import: its name, or its ordinal when it has none.
struct Import {
    std::string name;
    uint16_t ordinal = 0;
};

} // namespace

std::optional<std::string> ImportHashText(const PeReading& image) {
    const auto& directories = image.Directories();
    if (directories.size() < 2 || directories[1].VirtualAddress == 0)
        return std::nullopt;
    const bool wide = image.View().layout == ImageLayout::Pe32Plus;
    Walk walk{image, wide ? size_t(8) : size_t(4), wide ? uint64_t(1) << 63 : uint64_t(1) << 31};
    const uint64_t addressMask = wide ? ~(uint64_t(1) << 63) : 0x7FFFFFFF;

    std::string text;
    bool any = false;
    int errors = 0;
    for (uint64_t rva = directories[1].VirtualAddress; rva <= std::numeric_limits<uint32_t>::max();) {
        const std::optional<std::string_view> bytes = image.BytesAtRva(uint32_t(rva), kDescriptorSize);
        const std::optional<uint64_t> offset = image.OffsetOfRva(uint32_t(rva));
        if (!bytes || !offset || bytes->size() < kDescriptorSize)
            break;
        IMAGE_IMPORT_DESCRIPTOR descriptor;
        std::memcpy(&descriptor, bytes->data(), kDescriptorSize);
        if (std::all_of(bytes->begin(), bytes->end(), [](char c) { return c == 0; }))
            break;
        rva += kDescriptorSize;
        // Tables that lie before the descriptor end where the descriptors begin.
        uint64_t maxLength = image.View().length - std::min(*offset, image.View().length);
        const uint64_t lookup = descriptor.OriginalFirstThunk;
        const uint64_t address = descriptor.FirstThunk;
        if (rva > lookup || rva > address)
            maxLength = uint64_t(std::max(int64_t(rva) - int64_t(lookup), int64_t(rva) - int64_t(address)));

        std::vector<Import> imports;
        const std::optional<std::vector<uint64_t>> lookupTable = walk.Table(uint32_t(lookup), maxLength);
        const std::optional<std::vector<uint64_t>> addressTable = walk.Table(uint32_t(address), maxLength);
        const std::vector<uint64_t>* table = nullptr;
        if (lookupTable && !lookupTable->empty())
            table = &*lookupTable;
        else if (addressTable && !addressTable->empty())
            table = &*addressTable;
        bool broken = false;
        for (const uint64_t entry : table != nullptr ? *table : std::vector<uint64_t>()) {
            if ((entry & walk.ordinalFlag) != 0) {
                // Ordinal 0 is no import.
                if ((entry & 0xFFFF) != 0)
                    imports.push_back({{}, uint16_t(entry & 0xFFFF)});
                continue;
            }
            const uint64_t hintRva = entry & addressMask;
            // A name whose hint cannot be read breaks the whole descriptor.
            if (hintRva > std::numeric_limits<uint32_t>::max() || !image.BytesAtRva(uint32_t(hintRva), 2) ||
                entry + 2 > std::numeric_limits<uint32_t>::max()) {
                broken = true;
                break;
            }
            const std::string_view name = image.StringAtRva(uint32_t(entry + 2), kMaxFunctionName);
            if (!IsFunctionName(name))
                continue;
            // An empty name is no import either.
            if (!name.empty())
                imports.push_back({std::string(name), 0});
        }
        if (broken)
            imports.clear();
        if (errors > kMaxErrors)
            break;
        if (imports.empty()) {
            ++errors;
            continue;
        }
        std::string dll(image.StringAtRva(descriptor.Name, kMaxDllName));
        if (!IsDosFileName(dll))
            dll = "*invalid*";
        if (dll.empty())
            continue;
        const std::string dllLower = Lowercase(dll);
        std::string library = dllLower;
        if (const size_t dot = library.rfind('.'); dot != std::string::npos) {
            const std::string_view extension = std::string_view(library).substr(dot + 1);
            if (extension == "dll" || extension == "ocx" || extension == "sys")
                library.resize(dot);
        }
        for (const Import& import : imports) {
            if (any)
                text.push_back(',');
            any = true;
            text += library;
            text.push_back('.');
            if (!import.name.empty()) {
                text += Lowercase(import.name);
            } else if (const char* known = OrdinalTableName(dllLower, import.ordinal)) {
                text += Lowercase(known);
            } else {
                text += "ord" + std::to_string(import.ordinal);
            }
        }
    }
    if (!any)
        return std::nullopt;
    return text;
}

std::string ImportHash(const PeReading& image) {
    const std::optional<std::string> text = ImportHashText(image);
    return text ? Md5Hex(*text) : std::string();
}
