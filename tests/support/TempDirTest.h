// A gtest fixture with a fresh temporary folder (TempFiles.h), removed afterwards,
// and a way to write a file of given bytes into it.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TempFiles.h"

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<TempDir>();
        ASSERT_TRUE(temp_->IsValid());
        dir_ = temp_->Dir();
    }
    void TearDown() override { temp_.reset(); }

    std::string Path(const std::string& name) const { return temp_->Path(name); }

    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string path = temp_->Write(name, bytes);
        EXPECT_FALSE(path.empty()) << Path(name);
        return path.empty() ? Path(name) : path;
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

    std::unique_ptr<TempDir> temp_;
    std::filesystem::path dir_;
};
