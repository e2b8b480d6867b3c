// The files a drop names: a drag's text/uri-list read as the shell's drop reads it.
// A path is the file system's bytes, taken from the `file:` URIs by percent-decoding
// alone: a name need not be text, and a round trip through text would open a
// different file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The local files named by a text/uri-list (RFC 2483: one URI a line, lines starting
// with '#' are comments): the percent-decoded paths of the `file:` URIs whose host is
// empty, "localhost" or this machine's name, in the list's order.
std::vector<std::string> LocalFilesOfUriList(std::string_view uriList);
