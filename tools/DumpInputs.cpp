#include "DumpInputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "PathText.h"

const char kFolderReason[] = "is a folder; give -r to dump the files below it";

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + '/' + name;
}

std::string SystemMessage(int error) {
    return std::strerror(error);
}

DumpInput PathInput(const std::string& path, const std::string& problem = {}) {
    DumpInput input;
    input.path = path;
    input.problem = problem;
    return input;
}

} // namespace

DumpInputs::DumpInputs(const DumpOptions& options, std::istream* list, std::istream* standardInput)
    : options_(options), list_(list), standardInput_(standardInput) {}

bool DumpInputs::NextNamed(std::string& path, bool& operand) {
    operand = nextPath_ < options_.paths.size();
    if (operand) {
        path = options_.paths[nextPath_++];
        return true;
    }
    if (list_ == nullptr)
        return false;
    const char end = options_.nullSeparated ? '\0' : '\n';
    // An empty line names no file: a list written by hand may end with one.
    while (std::getline(*list_, path, end)) {
        if (!path.empty())
            return true;
    }
    return false;
}

bool DumpInputs::EnterFolder(const std::string& path, DumpInput& input) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        input = PathInput(path, "cannot read the folder: " + SystemMessage(errno));
        return true;
    }
    Folder folder{path, {}, 0};
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir);
        if (entry == nullptr)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folder.entries.push_back({entry->d_name, entry->d_type});
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        input = PathInput(path, "cannot read the folder: " + SystemMessage(error));
        return true;
    }
    // Byte order: std::string compares its chars as unsigned bytes.
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    walk_.push_back(std::move(folder));
    return false;
}

void DumpInputs::ReadStandardInput(DumpInput& input) {
    input = PathInput("-");
    if (standardInput_ == nullptr) {
        input.standardInputFault = {FileFault::Kind::CannotOpen, EBADF, 0};
        return;
    }
    auto bytes = std::make_shared<std::string>(std::istreambuf_iterator<char>(*standardInput_),
                                               std::istreambuf_iterator<char>());
    // The stream says that a read failed, not how.
    if (standardInput_->bad())
        input.standardInputFault = {FileFault::Kind::ReadFailed, 0, 0};
    else
        input.standardInput = std::move(bytes);
}

bool DumpInputs::Named(const std::string& path, bool operand, DumpInput& input) {
    if (operand && path == "-") {
        ReadStandardInput(input);
        input.passOverNonPe = options_.skipNonPe;
        return true;
    }
    // A path named by the user is followed when it is a symbolic link.
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        input = PathInput(path);
        input.passOverNonPe = options_.skipNonPe;
        return true;
    }
    if (!options_.recursive) {
        input = PathInput(path, kFolderReason);
        return true;
    }
    return EnterFolder(path, input);
}

bool DumpInputs::Next(DumpInput& input) {
    for (;;) {
        while (!walk_.empty()) {
            Folder& folder = walk_.back();
            if (folder.next == folder.entries.size()) {
                walk_.pop_back();
                continue;
            }
            const Entry& entry = folder.entries[folder.next++];
            const std::string path = Join(folder.path, entry.name);
            unsigned char type = entry.type;
            if (type == DT_UNKNOWN) {
                struct stat status = {};
                // A file that vanished since the folder was read is taken as a file: its record says so.
                if (lstat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode))
                    type = DT_REG;
                else if (S_ISDIR(status.st_mode))
                    type = DT_DIR;
            }
            // Below a named folder only folders and regular files count; a symbolic
            // link is not followed, so that no walk can loop.
            if (type == DT_REG) {
                input = PathInput(path);
                input.passOverNonPe = true;
                return true;
            }
            if (type == DT_DIR && EnterFolder(path, input))
                return true;
        }
        std::string path;
        bool operand = false;
        if (!NextNamed(path, operand))
            return false;
        if (Named(path, operand, input))
            return true;
    }
}

bool DumpInputs::MayWait() const {
    return walk_.empty() && nextPath_ == options_.paths.size() && list_ != nullptr && list_->good() &&
           list_->rdbuf()->in_avail() <= 0;
}

std::istream* OpenList(const DumpOptions& options, std::istream* standardInput, std::ifstream& file,
                       std::string& problem) {
    if (!options.hasList)
        return nullptr;
    if (options.list == "-") {
        if (standardInput == nullptr)
            problem = "no standard input to read the list from";
        return standardInput;
    }
    file.open(options.list, std::ios::binary);
    if (!file.is_open()) {
        problem = EscapedPath(options.list) + ": cannot read the list: " + SystemMessage(errno);
        return nullptr;
    }
    return &file;
}
