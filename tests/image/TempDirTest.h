// A test fixture with a fresh folder under the system's temporary folder, removed
// afterwards, and a way to write a file of given bytes into it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorlin-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // A test may have taken the folder's rights away to make its files unreadable.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = Path(name);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << path;
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        EXPECT_EQ(done, bytes.size());
        close(fd);
        return path;
    }

    // A Unix socket bound at name in the folder and listening; its descriptor, or -1.
    int ListeningSocket(const std::string& name) const {
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_GE(listener, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string path = Path(name);
        EXPECT_LT(path.size(), sizeof(address.sun_path));
        if (listener < 0 || path.size() >= sizeof(address.sun_path))
            return -1;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const bool bound = bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        const bool listening = bound && listen(listener, 1) == 0;
        EXPECT_TRUE(listening) << path;
        return listener;
    }

    std::filesystem::path dir_;
};
