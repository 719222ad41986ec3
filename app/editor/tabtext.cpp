// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/tabtext.h"

using namespace Qt::StringLiterals;

namespace Editor {

// Turns a block of cells into tab-separated clipboard text and back, without keeping anything
// between calls. toTabText quotes only the cells that need it and ends every row, the last one
// too, with a line feed, so the rows a, 42 and c, d become "a\t42\nc\td\n". fromTabText walks the
// text once, gathering characters into a cell, cells into a row and rows into the block. An empty
// row is written as a bare line feed and comes back as a row of one empty cell.
QString toTabText(const QList<QStringList> &block)
{
    QString out;
    for (const QStringList &row : block) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += u'\t';
            const QString &cell = row[c];
            if (cell.contains(u'\t') || cell.contains(u'\n') || cell.contains(u'\r') || cell.contains(u'"')) {
                QString quoted = cell;
                quoted.replace(u"\""_s, u"\"\""_s);
                out += u'"' + quoted + u'"';
            } else {
                out += cell;
            }
        }
        out += u'\n';
    }
    return out;
}

QList<QStringList> fromTabText(const QString &text)
{
    QList<QStringList> block;
    QStringList row;
    QString cell;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // True once the cell holds text or was read as a quoted one, even an empty one. A quotation
    // mark opens a quoted cell only while this is false, so the mark in 5" stays plain text.
    bool cellStarted = false;
    while (i < n) {
        const QChar ch = text[i];
        if (ch == u'"' && !cellStarted) {
            // A quoted cell: up to the closing quotation mark, doubled ones standing for one.
            qsizetype j = i + 1;
            QString quoted;
            bool closed = false;
            while (j < n) {
                if (text[j] == u'"') {
                    if (j + 1 < n && text[j + 1] == u'"') {
                        quoted += u'"';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    ++j;
                    break;
                }
                quoted += text[j++];
            }
            // A closing mark counts only in front of a separator or the end. In "a"b the scan
            // stops at b, so i stays on the first mark and the whole is read as plain text, marks
            // included.
            const bool ends = j == n || text[j] == u'\t' || text[j] == u'\n' || text[j] == u'\r';
            if (closed && ends) {
                cell = quoted;
                // i lands on the separator itself, so the next turn of the loop ends the cell in
                // the usual way.
                i = j;
                cellStarted = true;
                continue;
            }
            // Not a quoted cell after all: the mark is part of the text.
        }
        if (ch == u'\t') {
            row.append(cell);
            cell.clear();
            cellStarted = false;
        } else if (ch == u'\n' || ch == u'\r') {
            // Without this skip "\r\n" would count twice and add a row of one empty cell.
            if (ch == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            row.append(cell);
            block.append(row);
            row.clear();
            cell.clear();
            cellStarted = false;
        } else {
            cell += ch;
            cellStarted = true;
        }
        ++i;
    }
    // "a\t" leaves a row holding a, so its empty second cell is kept; after "a\n" nothing is
    // pending and no row is added.
    if (cellStarted || !row.isEmpty())
        block.append(row << cell);
    return block;
}

} // namespace Editor
