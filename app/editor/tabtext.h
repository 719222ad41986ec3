// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Editor {

// A block of cells as spreadsheet programs put it on the clipboard: cells separated by tabs, rows
// ended by line breaks; a cell holding a tab, a line break or a quotation mark is quoted, with each
// quotation mark doubled.
[[nodiscard]] QString toTabText(const QList<QStringList> &block);

// The block of a clipboard text, read by the same rules; a line break at the very end ends the
// last row and adds none. Lines may end in "\r\n".
[[nodiscard]] QList<QStringList> fromTabText(const QString &text);

} // namespace Editor
