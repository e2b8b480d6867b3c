// The read-only file view: a whole regular file mapped into memory, and its release.
#pragma once

#include <string>

#include "ImageView.h"

// A new view of the whole file at path, or null: no regular file there, it cannot
// be opened for reading, it is empty, or it cannot be mapped. Opening never blocks.
// Another process may change the file while it is mapped; if it shrinks the file,
// the part that vanished reads as zero bytes instead of faulting.
ImageView* MapFileView(const std::string& path);

// Releases a view made by MapFileView: false for null, true otherwise, even when
// the system reports a failure while unmapping.
bool UnmapFileView(ImageView* view);
