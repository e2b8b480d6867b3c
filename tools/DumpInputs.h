// The paths a run dumps, in order: those named on the command line, then those
// of the list, each folder among them walked when asked to.
#pragma once

#include <fstream>
#include <istream>
#include <string>
#include <vector>

#include "DumpOptions.h"

struct DumpInput {
    std::string path;
    std::string problem; // when not empty, the path is refused with it, unread
};

class DumpInputs {
public:
    // list is where the --files-from paths are read, or null without a list.
    DumpInputs(const DumpOptions& options, std::istream* list);

    // The next input; false once every input was given.
    bool Next(DumpInput& input);

private:
    struct Entry {
        std::string name;
        unsigned char type; // a dirent d_type
    };
    struct Folder {
        std::string path;
        std::vector<Entry> entries; // sorted by name, byte by byte
        size_t next = 0;
    };

    bool NextNamed(std::string& path);
    // A named path or a folder met in a walk: true with input set when it is an
    // input of its own (a file, or a refusal), false when it became a folder to walk.
    bool Named(const std::string& path, DumpInput& input);
    bool EnterFolder(const std::string& path, DumpInput& input);

    const DumpOptions& options_;
    std::istream* list_;
    size_t nextPath_ = 0;
    std::vector<Folder> walk_; // the folders being walked, innermost last
};

// Where the list of options is read: standard input for "-", else the file,
// opened into file. Null, with the reason in problem, when it cannot be read.
std::istream* OpenList(const DumpOptions& options, std::istream* standardInput, std::ifstream& file,
                       std::string& problem);
