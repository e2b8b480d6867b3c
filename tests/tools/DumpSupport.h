// Running vorlin-dump in-process and reading back its plain form.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <sstream>
#include <string>
#include <vector>

#include "Dump.h"
#include "ImageBuilder.h"
#include "TempFiles.h"

struct DumpResult {
    int status = -1;
    std::string out;
    std::string err;
    QString Out() const { return QString::fromUtf8(out.data(), qsizetype(out.size())); }
    QString Err() const { return QString::fromUtf8(err.data(), qsizetype(err.size())); }
};

inline DumpResult Dump(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    DumpResult result;
    result.status = RunDump(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// The cell escape undone: the reader a script would write.
inline QString Unescape(const QString& cell) {
    QString text;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        if (cell[i] != u'\\' || i + 1 == cell.size()) {
            text += cell[i];
            continue;
        }
        const QChar next = cell[++i];
        if (next == u't')
            text += u'\t';
        else if (next == u'n')
            text += u'\n';
        else if (next == u'r')
            text += u'\r';
        else if (next == u'x' && i + 2 < cell.size()) {
            text += QChar(char16_t(cell.mid(i + 1, 2).toUShort(nullptr, 16)));
            i += 2;
        } else
            text += next;
    }
    return text;
}

// The sections of a plain dump that begin with "## ": caption line included, up to
// the next page or file.
inline QStringList PageSections(const QString& dump) {
    QStringList pages;
    QStringList lines = dump.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines) {
        if (line.startsWith(QStringLiteral("## ")))
            pages << QString();
        if (!pages.isEmpty() && !line.startsWith(QStringLiteral("# ")))
            pages.last() += line + u'\n';
    }
    return pages;
}
