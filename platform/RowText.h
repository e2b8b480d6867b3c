// A row of a report list as one line of text: its cells, each escaped, separated
// by one tab. The copy shortcut of the window and the dump tool both write rows
// through here, so that a row copied from the window is the line the tool prints.
#pragma once

#include <QString>
#include <QStringView>

#include <string>

#include "ReportList.h"

// Appends one character to out as UTF-8.
void AppendUtf8(std::string& out, char32_t code);
// Appends the character at text[i] to out as UTF-8; a surrogate pair takes the unit
// after it too, and i is left on that unit. False, with nothing appended, for a
// lone surrogate, which no UTF-8 can carry.
bool AppendCharacter(std::string& out, QStringView text, qsizetype& i);

// Appends cell to out as UTF-8 with tab, newline, carriage return, every other
// control character (U+0000 to U+001F and U+007F to U+009F) and backslash escaped
// as \t, \n, \r, \xNN and \\, so that no cell can end or split a line. A lone
// surrogate, which no UTF-8 can carry, becomes U+FFFD.
void AppendEscapedCell(std::string& out, QStringView cell);

// Appends the row's cells to out: caption, then each sub-item it has (no more),
// escaped and separated by one tab; no line end.
void AppendRowText(std::string& out, const ReportList& list, size_t row);

// The row's line as AppendRowText writes it.
QString RowAsText(const ReportList& list, size_t row);
