// Writes the fuzz target's seed corpus: good images from the test image builder,
// variants of them with one field poked, and the hostile images at a small scale.
// The corpus is kept in fuzz/corpus/; run this to refresh it:
//
//   vorlin-fuzz-seeds fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DumpTables.h"
#include "HostileImages.h"
#include "ImageBuilder.h"

namespace {

ImageBuilder Dll(bool pe32Plus = false) {
    ImageBuilder b = pe32Plus ? ImageBuilder::Pe32Plus() : ImageBuilder();
    // The PE file flags for an executable image (0x0002), a 32-bit machine (0x0100) and a DLL
    // (0x2000).
    b.characteristics = 0x2102;
    b.imports = {
        {"KERNEL32.dll", {ImportThunk::ByName("ExitProcess", 0x0120), ImportThunk::ByName("GetLastError", 418)}},
        {"ws2_32.dll", {ImportThunk::ByOrdinal(23), ImportThunk::ByOrdinal(115)}},
        {"user32.dll", {ImportThunk::ByName("MessageBoxA", 7)}, false},
    };
    b.withExports = true;
    b.exports.dllName = "seed.dll";
    b.exports.functions = {0x1010, 0x1020, 0x1030};
    b.exports.names = {{"Alpha", 2}, {"Beta", 0}, {"Gamma", 1}};
    return b;
}

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    const auto add = [&](std::string name, std::vector<uint8_t> bytes) {
        seeds.push_back({std::move(name), std::move(bytes)});
    };

    // Good images.
    add("good-exe", ImageBuilder{}.Build().bytes);
    add("good-dll", Dll().Build().bytes);
    {
        ImageBuilder b = Dll();
        b.magic = 0x020B; // PE32+ by its Magic, laid out as PE32
        add("good-pe32plus", b.Build().bytes);
    }
    // Laid out as PE32+: a 112-byte optional header and 8-byte thunks.
    add("good-pe32plus-layout", Dll(true).Build().bytes);
    {
        ImageBuilder b = Dll();
        b.numberOfRvaAndSizes = 10;
        add("good-ten-directories", b.Build().bytes);
    }
    {
        // More sections than the plain scan handles: the translation's index is built.
        ImageBuilder b = Dll();
        for (uint32_t i = 0; i < 40; ++i)
            b.extraSections.push_back({".s" + std::to_string(i), 0x3000 + 0x1000 * i, 0x800, {}, 0x40000040});
        add("good-forty-sections", b.Build().bytes);
    }
    {
        ImageBuilder b;
        b.withCodeSection = false;
        b.withTableSection = false;
        add("good-no-sections", b.Build().bytes);
    }

    // One poke each on the DLL.
    const BuiltImage dll = Dll().Build();
    const auto poke = [&](const std::string& name, const std::function<void(BuiltImage&)>& change) {
        BuiltImage image = dll;
        change(image);
        add("poke-" + name, image.bytes);
    };
    const uint32_t file = dll.ntOffset + 4;
    const uint32_t directories = dll.optionalOffset + 96;
    const uint32_t exports = dll.Offset(dll.exportRva);
    const uint32_t imports = dll.Offset(dll.importRva);
    poke("number-of-rva-and-sizes-max", [&](BuiltImage& i) { i.Poke<uint32_t>(dll.optionalOffset + 92, ~0u); });
    poke("number-of-rva-and-sizes-zero", [&](BuiltImage& i) { i.Poke<uint32_t>(dll.optionalOffset + 92, 0); });
    poke("number-of-sections-max", [&](BuiltImage& i) { i.Poke<uint16_t>(file + 2, 0xFFFF); });
    poke("export-names-max", [&](BuiltImage& i) { i.Poke<uint32_t>(exports + 24, ~0u); });
    poke("export-ordinal-high",
         [&](BuiltImage& i) { i.Poke<uint16_t>(dll.Offset(i.Peek<uint32_t>(exports + 36)), 0xFFFF); });
    poke("export-in-headers", [&](BuiltImage& i) { i.Poke<uint32_t>(directories + 0, 0x10); });
    poke("import-in-headers", [&](BuiltImage& i) { i.Poke<uint32_t>(directories + 8, 0x10); });
    poke("import-name-unterminated", [&](BuiltImage& i) {
        const uint32_t name = dll.Offset(i.Peek<uint32_t>(imports + 12));
        i.bytes.resize(name + 4);
    });
    poke("thunk-rva-max", [&](BuiltImage& i) { i.Poke<uint32_t>(imports + 16, ~0u); });
    poke("lfanew-far", [&](BuiltImage& i) { i.Poke<uint32_t>(60, 0xFFFFFFF0u); });
    poke("section-va-zero", [&](BuiltImage& i) {
        i.Poke<uint32_t>(dll.sectionTableOffset + 12, 0);
        i.Poke<uint32_t>(dll.sectionTableOffset + 20, 0);
    });
    poke("cut-mid-section-table", [&](BuiltImage& i) { i.bytes.resize(dll.sectionTableOffset + 60); });

    // The dump's own pages: the images their conformance test reads, a resource tree
    // whose name directory leads back to the root, and TLS callbacks cut by the file's end.
    for (const PageFixture& fixture : PageFixtures()) {
        const std::string name = fixture.name;
        add("pages-" + name.substr(0, name.find('.')), fixture.bytes);
    }
    {
        ResourceTree tree =
            ResourceTable({{uint16_t(3), uint16_t(1), 0x0409, {1}}, {uint16_t(16), uint16_t(1), 0x0409, {2}}});
        tree.bytes.Put<uint32_t>(tree.directories[1] + 20, 0x80000000u);
        add("pages-resource-loop",
            WithTable(ImageBuilder(), ".rsrc", 2, tree.bytes, uint32_t(tree.bytes.data.size())).bytes);
    }
    {
        const ImageBuilder b;
        BuiltImage image = WithTable(b, ".tls", 9, TlsTable(b, {0x401000, 0x401010}, false), 24);
        image.bytes.resize(image.bytes.size() - 0x200 + kTlsCallbacksAt + 6);
        add("pages-tls-callbacks-cut", image.bytes);
    }

    // The hostile images, small enough for a corpus.
    for (const hostile::Image& h : hostile::All(hostile::Scale::Small))
        add("hostile-" + h.name, h.bytes);
    for (const hostile::Image& h : hostile::PageTables(hostile::Scale::Small))
        add("hostile-" + h.name, h.bytes);
    return seeds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Missing parent folders are made too, and a folder that already exists is no error. Seeds of
    // the same name are overwritten below; other files in the folder stay.
    std::filesystem::create_directories(folder);
    size_t total = 0;
    for (const Seed& seed : Seeds()) {
        std::ofstream out(folder / seed.name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        // A failed open leaves the stream in a failed state as well, so it ends here without a
        // test of its own. The seeds written before it remain.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).c_str());
            return 1;
        }
        total += seed.bytes.size();
    }
    std::printf("%zu bytes of seeds in %s\n", total, folder.c_str());
    return 0;
}
