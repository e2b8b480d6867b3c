// Writes the images of the dump's own pages that the conformance test against
// pefile reads besides the real DLLs: TLS callbacks in both layouts, delay-load
// descriptors in both forms, a resource tree of ids and names, and a version
// resource with two languages.
//
//   vorlin-page-fixtures FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "DumpTables.h"

namespace {

constexpr uint32_t kResourceEntry = 2;
constexpr uint32_t kTlsEntry = 9;
constexpr uint32_t kDelayEntry = 13;

bool Write(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out)
        std::fprintf(stderr, "vorlin-page-fixtures: cannot write %s/%s\n", folder.c_str(), name);
    return bool(out);
}

std::vector<uint8_t> Tls(bool pe32Plus) {
    const ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    const uint64_t base = pe32Plus ? b.imageBase64 : b.imageBase;
    return WithTable(b, ".tls", kTlsEntry, TlsTable(b, {base + 0x1000, base + 0x1008, base + 0x100C}),
                     pe32Plus ? 40 : 24)
        .bytes;
}

std::vector<uint8_t> Delay(bool pe32Plus, bool addresses) {
    const ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    const std::vector<ImportDll> dlls = {
        {"USER32.dll",
         {ImportThunk::ByName("MessageBoxW", 0x285), ImportThunk::ByOrdinal(17), ImportThunk::ByName("GetDC", 7)},
         true,
         0x5E000000},
        {"comdlg32.dll", {ImportThunk::ByName("GetOpenFileNameW", 0x0C)}},
    };
    return WithTable(b, ".didat", kDelayEntry, DelayTable(b, dlls, addresses), 96).bytes;
}

std::vector<uint8_t> Resources(bool withVersion) {
    std::vector<ResourceLeaf> leaves = {
        {u"MYTYPE", std::u16string(u"CONFIG\xD83D\xDE00"), 0x0407, {1, 2, 3}, 1252},
        {uint16_t(3), uint16_t(2), 0x0409, {4, 5}},
        {uint16_t(3), uint16_t(2), 0x0407, {6}},
        {uint16_t(24), uint16_t(1), 0x0409, {'<', '?', 'x', 'm', 'l', '?', '>'}},
    };
    if (withVersion) {
        VersionInfo info;
        info.fileVersion[0] = 10;
        info.fileVersion[3] = 65535;
        info.fileFlags = 0x09;
        info.tables = {{"040904B0", {{u"CompanyName", u"Vorlin"}, {u"FileVersion", u"10.2.3.65535"}}},
                       {"040704E4", {{u"CompanyName", u"Vorl\xDC00in"}, {u"Comments", u"\u00DCbersetzt"}}}};
        leaves.push_back({uint16_t(16), uint16_t(1), 0x0409, VersionBlock(info)});
    }
    const ResourceTree tree = ResourceTable(leaves);
    return WithTable(ImageBuilder(), ".rsrc", kResourceEntry, tree.bytes, uint32_t(tree.bytes.data.size())).bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlin-page-fixtures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const bool written =
        Write(folder, "tls32.dll", Tls(false)) && Write(folder, "tls64.dll", Tls(true)) &&
        Write(folder, "delay32.dll", Delay(false, false)) && Write(folder, "delay64.dll", Delay(true, false)) &&
        Write(folder, "delay-va.dll", Delay(false, true)) && Write(folder, "resources.dll", Resources(false)) &&
        Write(folder, "version.dll", Resources(true));
    return written ? 0 : 1;
}
