// The pages as text, for the dump tool and the window's copy: the plain form
// (one line per row, cells separated by tabs) and the JSON form. Both write UTF-8
// straight into a byte string, so a page of 100,000 rows is formed in one pass.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ImageView.h"
#include "RowText.h"
#include "TabSheet.h"

// Takes what a writer has formed so far and empties the buffer. A writer hands its
// buffer on after a row once it holds kDrainBytes or more, so that a page of any
// size is formed in a buffer that stays small.
using TextDrain = std::function<void(std::string& buffer)>;
constexpr size_t kDrainBytes = size_t(64) << 10;

// The plain form of a file's first line: "# PATH", the path's bytes escaped as
// AppendEscapedPath writes them.
void AppendFileLineText(std::string& out, std::string_view path);
// The plain form of a page: "## CAPTION", then for each list a line of its column
// captions and one line per row, in the list's order; every line ends with "\n".
void AppendPageText(std::string& out, const TabSheet& page, const TextDrain& drain = {});
QString PageAsText(const TabSheet& page);

// A JSON string literal of text, exactly as it is: '"', '\\' and the characters
// below U+0020 escaped, a lone surrogate as its \uXXXX escape, the rest as UTF-8.
void AppendJsonString(std::string& out, QStringView text);
// {"caption":C,"lists":[{"columns":[...],"rows":[[...],...]},...]}
void AppendPageJson(std::string& out, const TabSheet& page, const TextDrain& drain = {});

// A fresh page of the given kind, built and filled from view: what the window
// shows on that page right after the file was dropped. Null when the layout
// could not be built.
std::unique_ptr<TabSheet> BuildFilledPage(const ImageView& view, int kind);
// "# PATH" and the page of that kind for view, exactly as the dump tool prints
// them for that one page; empty when kind is not a page or its layout fails.
// path is the file's name as the system gave it, bytes.
QString ImagePageAsText(std::string_view path, const ImageView& view, int kind);
