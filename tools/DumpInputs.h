// The paths a run dumps, in order: those named on the command line, then those
// of the list, each folder among them walked when asked to.
#pragma once

#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "DumpOptions.h"
#include "qorMap.h"

// Why a folder named without -r is not dumped.
extern const char kFolderReason[];

struct DumpInput {
    std::string path;
    std::string problem; // when not empty, the path is refused with it, unread
    // Met below a folder, or named under --skip-non-pe: passed over unless it begins with "MZ".
    bool passOverNonPe = false;
    // The operand "-": standard input's bytes, read to its end, or why they could not be.
    std::shared_ptr<const std::string> standardInput;
    FileFault standardInputFault;
};

class DumpInputs {
public:
    // list is where the --files-from paths are read, or null without a list;
    // standardInput is what the operand "-" reads.
    DumpInputs(const DumpOptions& options, std::istream* list, std::istream* standardInput);

    // The next input; false once every input was given.
    bool Next(DumpInput& input);
    // True when the next input comes from the list and its next read may block.
    bool MayWait() const;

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

    // The next path named; operand is true for one given as an argument.
    bool NextNamed(std::string& path, bool& operand);
    // A named path: true with input set when it is an input of its own (a file, or
    // a refusal), false when it became a folder to walk.
    bool Named(const std::string& path, bool operand, DumpInput& input);
    void ReadStandardInput(DumpInput& input);
    bool EnterFolder(const std::string& path, DumpInput& input);

    const DumpOptions& options_;
    std::istream* list_;
    std::istream* standardInput_;
    size_t nextPath_ = 0;
    std::vector<Folder> walk_; // the folders being walked, innermost last
};

// Where the list of options is read: standard input for "-", else the file,
// opened into file. Null, with the reason in problem, when it cannot be read.
std::istream* OpenList(const DumpOptions& options, std::istream* standardInput, std::ifstream& file,
                       std::string& problem);
