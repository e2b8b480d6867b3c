// Writes a mixed collection of files, as a sample set for triage looks:
//
//   vorlin-collection-make COUNT FOLDER SEED...
//
// The seeds are real images (the MinGW runtime's DLLs, the test images). Of every
// ten files, four are copies of a seed (hard links, so that 10,000 files do not
// fill the disk), two are images made by the tests' builder (up to a thousand
// exports and imports), one is a hostile image (at the tests' size: the
// benchmark-size ones make a few hundred thousand rows each, which no real file
// does), two are seeds cut at some length (at most 4 MB kept), and one is not PE
// at all (text, zeros, noise). The same arguments give the same files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HostileImages.h"
#include "ImageBuilder.h"

namespace {

struct Seed {
    std::string path;
    std::string name;
    std::vector<uint8_t> bytes;
};

bool Write(const std::string& path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
    return bool(out);
}

std::vector<uint8_t> Built(unsigned i) {
    ImageBuilder b;
    b.characteristics = 0x2102;
    const unsigned exports = (i * 37) % 1000;
    b.withExports = exports != 0;
    b.exports.dllName = "built" + std::to_string(i) + ".dll";
    for (unsigned k = 0; k < exports; ++k) {
        b.exports.functions.push_back(0x1000 + 16 * k);
        b.exports.names.push_back({"Function_" + std::to_string(100000 + k), uint16_t(k)});
    }
    for (unsigned d = 0; d < 1 + i % 8; ++d) {
        ImportDll dll{"LIBRARY" + std::to_string(d) + ".dll", {}};
        for (unsigned k = 0; k < 1 + (i * 13 + d) % 120; ++k)
            dll.thunks.push_back(k % 9 == 0 ? ImportThunk::ByOrdinal(k)
                                            : ImportThunk::ByName("Import_" + std::to_string(k), uint16_t(k)));
        b.imports.push_back(std::move(dll));
    }
    return b.Build().bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s COUNT FOLDER SEED...\n", argv[0]);
        return 2;
    }
    const unsigned long count = std::strtoul(argv[1], nullptr, 10);
    const std::string folder = argv[2];
    std::vector<Seed> seeds;
    for (int a = 3; a < argc; ++a) {
        std::ifstream in(argv[a], std::ios::binary);
        std::string path = argv[a];
        seeds.push_back({path, path.substr(path.find_last_of('/') + 1),
                         std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
        if (!in.good() && !in.eof()) {
            std::perror(argv[a]);
            return 1;
        }
    }
    const std::vector<hostile::Image> small = hostile::All(hostile::Scale::Small);
    uint32_t noise = 12345;
    for (unsigned long i = 0; i < count; ++i) {
        char number[24];
        std::snprintf(number, sizeof number, "%06lu", i);
        const Seed& seed = seeds[(i / 10 * 7 + i) % seeds.size()];
        const unsigned kind = unsigned(i % 10);
        std::string name;
        std::vector<uint8_t> bytes;
        if (kind <= 3) {
            name = "real-" + std::string(number) + "-" + seed.name;
            if (link(seed.path.c_str(), (folder + "/" + name).c_str()) != 0) {
                std::perror(name.c_str());
                return 1;
            }
            continue;
        }
        if (kind <= 5) {
            name = "built-" + std::string(number) + ".dll";
            bytes = Built(unsigned(i));
        } else if (kind == 6) {
            const hostile::Image& image = small[i / 10 % small.size()];
            name = "hostile-" + std::string(number) + "-" + image.name + ".dll";
            bytes = image.bytes;
        } else if (kind <= 8) {
            name = "cut-" + std::string(number) + "-" + seed.name;
            const size_t keep = std::min(seed.bytes.size(), size_t(4) << 20) * ((i * 7919) % 1000) / 1000;
            bytes.assign(seed.bytes.begin(), seed.bytes.begin() + long(keep));
        } else {
            name = "data-" + std::string(number) + ".bin";
            bytes.resize(1024 + (i * 131) % 65536);
            for (uint8_t& byte : bytes) {
                noise = noise * 1103515245u + 12345u;
                byte = i % 3 == 0 ? uint8_t('a' + (noise >> 16) % 26) : i % 3 == 1 ? 0 : uint8_t(noise >> 16);
            }
            if (i % 7 == 0 && bytes.size() > 1)
                bytes[0] = 'M', bytes[1] = 'Z';
        }
        if (!Write(folder + "/" + name, bytes.data(), bytes.size())) {
            std::perror(name.c_str());
            return 1;
        }
    }
    return 0;
}
