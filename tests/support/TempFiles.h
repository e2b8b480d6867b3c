// Temporary folders and the files of given bytes the tests write into them: a
// fresh folder under the system's temporary folder, removed with everything in it
// when the object goes; for Qt tests, the same writes into a QTemporaryDir.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Writes the bytes as the file at path, replacing it; false when that failed.
inline bool WriteBytes(const std::string& path, const void* data, size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    return close(fd) == 0 && done == size;
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlin-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            dir_ = pattern;
    }
    ~TempDir() {
        if (dir_.empty())
            return;
        std::error_code ignored;
        // A test may have taken the folder's rights away to make its files unreadable.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // False when no folder could be made.
    bool IsValid() const { return !dir_.empty(); }
    const std::filesystem::path& Dir() const { return dir_; }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    // Writes the bytes as the file name in the folder; its path, or empty when writing failed.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = Path(name);
        return WriteBytes(path, bytes.data(), bytes.size()) ? path : std::string();
    }

private:
    std::filesystem::path dir_;
};

#ifdef QT_CORE_LIB
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

// Writes bytes as the file at path, making its folders; the path, or empty when that failed.
inline QString WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    const QByteArray local = QFile::encodeName(path);
    return WriteBytes(local.toStdString(), bytes.constData(), size_t(bytes.size())) ? path : QString();
}

// Writes bytes as the file name inside dir; its path in the file system's encoding, or empty.
inline std::string WriteFile(const QTemporaryDir& dir, const QString& name, const std::vector<uint8_t>& bytes) {
    const std::string path = QFile::encodeName(dir.filePath(name)).toStdString();
    return WriteBytes(path, bytes.data(), bytes.size()) ? path : std::string();
}
#endif
