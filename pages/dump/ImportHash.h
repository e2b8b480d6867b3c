// The import hash: the MD5 of the imports as "dll.function" texts joined by commas,
// read by the rules the corpora's hashes were made with, so that the value is the
// one they hold.
#pragma once

#include <string>

#include "PeReading.h"

// The import text the hash is made of ("kernel32.getprocaddress,ws2_32.send"), or
// nothing when the image imports nothing.
std::optional<std::string> ImportHashText(const PeReading& image);
// The MD5 of ImportHashText in lowercase hexadecimal; empty when the image imports nothing.
std::string ImportHash(const PeReading& image);
