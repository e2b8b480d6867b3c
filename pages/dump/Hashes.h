// The digests the dump's pages show, from Nettle: MD5, SHA-1 and SHA-256 in
// lowercase hexadecimal, and the byte entropy of the same bytes.
#pragma once

#include <string>
#include <string_view>

struct FileDigests {
    std::string md5;
    std::string sha1;
    std::string sha256;
    std::string entropy; // bits per byte, 6 decimals
};

// The three digests and the entropy of bytes, read once.
FileDigests DigestsOf(std::string_view bytes);
// The MD5 of bytes in lowercase hexadecimal.
std::string Md5Hex(std::string_view bytes);
// Shannon's entropy of the bytes' values, in bits per byte, with 6 decimals:
// "0.000000" for no bytes.
std::string EntropyText(std::string_view bytes);
