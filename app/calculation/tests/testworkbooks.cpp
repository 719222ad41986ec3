// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/tests/testworkbooks.h"

#include "app/calculation/datacheck.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace TestWorkbooks {

namespace {

// Builds and reads back test workbooks through a Python script run as a separate process. For
// writing, the sheets go to the script's standard input as JSON and the finished workbook is read
// from a temporary file; for `dump()` the bytes go into such a file and JSON comes back on
// standard output. Failures of the process or the files are thrown as `std::runtime_error`.
QByteArray runTool(const QString &mode, const QString &path, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(KORVANE_PYTHON3), {QStringLiteral(WORKBOOK_TOOL), mode, path});
    process.write(input);
    // Tells the script that its input has ended.
    process.closeWriteChannel();
    // `waitForFinished()` is also false when the process never started or runs past 60 seconds.
    // The exit status comes before the exit code, which means nothing after a crash.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("workbook tool failed: " + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

} // namespace

QByteArray workbookWithSheets(const QList<SheetSpec> &sheets, Producer producer)
{
    QJsonArray sheetArray;
    for (const SheetSpec &sheet : sheets) {
        QJsonArray cells;
        for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
            for (qsizetype c = 0; c < sheet.rows[r].size(); ++c) {
                const Cell &cell = sheet.rows[r][c];
                // A cell without a kind is left out of the JSON, but the cells after it keep their
                // addresses, since names come from `r` and `c`.
                if (cell.kind.isEmpty())
                    continue;
                cells.append(
                    QJsonArray{Calculation::cellName(std::size_t(r), std::size_t(c)), cell.kind, cell.value});
            }
        }
        sheetArray.append(
            QJsonObject{{QStringLiteral("title"), sheet.title}, {QStringLiteral("cells"), cells}});
    }
    // Deletes the directory when it goes out of scope, so the file has to be read before
    // returning.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    runTool(
        producer == Producer::Openpyxl ? QStringLiteral("write") : QStringLiteral("write-xlsxwriter"), path,
        QJsonDocument(QJsonObject{{QStringLiteral("sheets"), sheetArray}}).toJson(QJsonDocument::Compact));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("workbook tool wrote nothing");
    return file.readAll();
}

QByteArray workbook(const Rows &rows, Producer producer)
{
    return workbookWithSheets(QList<SheetSpec>{{QStringLiteral("Sheet1"), rows}}, producer);
}

QJsonObject dump(const QByteArray &bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.xlsx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the workbook to read back");
    // Flushes the buffered bytes to disk; without it the script could read a file that is cut
    // short.
    file.close();
    // Output that isn't a JSON object gives an empty object here, not an exception.
    return QJsonDocument::fromJson(runTool(QStringLiteral("dump"), path, {})).object();
}

} // namespace TestWorkbooks
