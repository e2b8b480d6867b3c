// The lists as text, for the dump tool and the window's copy: the plain form (one
// line per row, cells escaped and separated by one tab) and the JSON form. Both
// write UTF-8 straight into a byte string, so a page of 100,000 rows is formed in
// one pass, and a row copied from the window is the line the tool prints.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ReportList.h"
#include "TabSheet.h"

// Appends the UTF-8 text cell to out with tab, newline, carriage return and
// backslash escaped as \t, \n, \r and \\, and each byte of every other control
// character (U+0000 to U+001F, U+007F and the C1 controls U+0080 to U+009F) as \xNN,
// as a path's bytes are (U+0085 is "\xC2\x85"), so that no cell can end or split a
// line. A byte that is not part of well-formed UTF-8 becomes U+FFFD.
void AppendEscapedCell(std::string& out, std::string_view cell);

// Appends the row's cells to out: caption, then each sub-item it has (no more),
// escaped and separated by one tab; no line end.
void AppendRowText(std::string& out, const ReportList& list, size_t row);
// The row's line as AppendRowText writes it.
std::string RowAsText(const ReportList& list, size_t row);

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

// A JSON string literal of the UTF-8 text, exactly as it is: '"', '\\' and the
// characters below U+0020 escaped, the rest as it is; a byte that is not part of
// well-formed UTF-8 becomes U+FFFD.
void AppendJsonString(std::string& out, std::string_view text);
// The JSON form of a page:
// {"name":N,"caption":C,"lists":[{"name":L,"columns":[{"key":K,"caption":C},...],
// "rows":[[cell,...],...]},...]}. Each row has one cell per column, an empty text
// for each the list holds none for, so that cell i is always column i.
void AppendPageJson(std::string& out, const TabSheet& page, const TextDrain& drain = {});
// The row form of a page: one JSON object and line per row of its lists, in list
// and row order: head (the file's members, an object opened and not closed, such as
// {"path":"a.dll"), then "page", "list", "row" (the row's index in the list) and
// "cells", an object of the row's texts keyed by their columns' keys.
void AppendPageRows(std::string& out, std::string_view head, const TabSheet& page, const TextDrain& drain = {});
