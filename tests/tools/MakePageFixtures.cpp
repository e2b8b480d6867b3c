// Writes the images of the dump's own pages that the conformance test against
// pefile reads besides the real DLLs (PageFixtures: TLS callbacks in both layouts,
// delay-load descriptors in both forms, a resource tree of ids and names, and a
// version resource with two languages).
//
//   vorlin-page-fixtures FOLDER
#include <cstdio>
#include <fstream>
#include <string>

#include "DumpTables.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorlin-page-fixtures FOLDER\n");
        return 2;
    }
    for (const PageFixture& fixture : PageFixtures()) {
        const std::string path = std::string(argv[1]) + "/" + fixture.name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(fixture.bytes.data()), std::streamsize(fixture.bytes.size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "vorlin-page-fixtures: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
