// The dump's pages beyond the window's seven: the digest, the Rich header, the
// debug directory, the version resource, the resource tree, the delay-load imports
// and the TLS directory. Only vorlin-dump shows them; the window keeps its seven.
// A page is built and filled as the seven are, and its filler also says what it
// found malformed, so that the tool can name it on standard error and go on.
#pragma once

#include <string>
#include <vector>

#include "ImageView.h"
#include "TabSheet.h"

// What a filler found malformed, one line each ("the resource directory at
// 0x00001200 is entered twice"), without the "vorlin-dump: PATH: " the tool puts
// before it.
using PageWarnings = std::vector<std::string>;

struct DumpPageRow {
    const char* name; // ASCII, what --page and the JSON forms call the page
    const char* caption;
    bool (*build)(TabSheet* sheet);
    void (*fill)(const ImageView* view, TabSheet& page, PageWarnings& warnings);
};
