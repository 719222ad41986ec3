// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// korvane-calc: the stock calculation from three workbook files, without a window.
#include "app/calculation/calculation.h"
#include "app/calculation/findingtexts.h"
#include "app/calculation/numbertext.h"
#include "app/calculation/readers.h"
#include "app/calculation/report.h"
#include "app/calculation/values.h"
#include "app/core/apptexts.h"
#include "app/core/atomicfile.h"
#include "xlsx/error.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;
using namespace Calculation;

namespace {

// Returned when the arguments were usable but reading, calculating or writing failed; 2 is
// returned when the command line itself could not be used, so scripts can tell the two apart.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

const QString Usage =
    u"Usage: korvane-calc --akt AKT.xlsx --leftover LEFTOVER.xlsx --menu MENU.xlsx --out REPORT.xlsx [--lang en|ru]"_s;

// Writes the text as UTF-8 whatever the locale and ends the line itself, so callers pass no
// newline; an empty QString yields a blank line, which run uses to separate its sections.
void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fputc('\n', stream);
}

// parse fills this by position in its final return, so the order of the fields must match the
// order there: four swapped QStrings would still compile.
struct Options
{
    QString akt;
    QString leftover;
    QString menu;
    QString out;
    bool russian = false;
};

// The parsed options, or the reason they are not usable.
std::optional<Options> parse(const QStringList &args, QString &problem)
{
    // Doubles as the record of which options were seen, so it must hold only names from the
    // command line until the duplicate check is done.
    std::map<QString, QString> values;
    const QStringList known{u"--akt"_s, u"--leftover"_s, u"--menu"_s, u"--out"_s, u"--lang"_s};
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        const qsizetype equals = name.indexOf(u'=');
        // The split is at the first '=', so a path may contain more of them: "--out=a=b.xlsx"
        // gives the name "--out" and the value "a=b.xlsx".
        if (name.startsWith(u"--"_s) && equals > 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        } else if (known.contains(name)) {
            if (i + 1 >= args.size()) {
                problem = u"%1 needs a value"_s.arg(name);
                return std::nullopt;
            }
            // The next argument is taken as it is, even when it starts with dashes: "--akt --menu"
            // makes "--menu" the path of the Akt. Advancing i keeps the value from being read as
            // an option on the next round.
            value = args[++i];
        }
        if (!known.contains(name)) {
            // i has moved only for known names, so args[i] is still the argument as typed,
            // including any "=value" part cut from name.
            problem = u"unknown argument '%1'"_s.arg(args[i]);
            return std::nullopt;
        }
        if (values.count(name)) {
            problem = u"%1 is given twice"_s.arg(name);
            return std::nullopt;
        }
        values[name] = value;
    }
    for (const QString &required : {u"--akt"_s, u"--leftover"_s, u"--menu"_s, u"--out"_s}) {
        // Catches both an option left out and one given an empty value, as in "--akt=". operator[]
        // adds an empty entry for a missing name, harmless now that duplicates have been checked.
        if (values[required].isEmpty()) {
            problem = u"%1 is missing"_s.arg(required);
            return std::nullopt;
        }
    }
    // The report is written over whatever --out names: never over one of the workbooks it is made
    // from, however the path is spelt.
    const QString out = QFileInfo(values[u"--out"_s]).canonicalFilePath();
    // canonicalFilePath resolves links and relative parts but is empty for a file that does not
    // exist. An empty out therefore means a new report, which cannot be one of the inputs.
    for (const QString &input : {u"--akt"_s, u"--leftover"_s, u"--menu"_s}) {
        if (!out.isEmpty() && QFileInfo(values[input]).canonicalFilePath() == out) {
            problem = u"--out names the same file as %1; the report would replace it"_s.arg(input);
            return std::nullopt;
        }
    }
    // Only a missing --lang falls back to English; "--lang=" counts as given and is refused below.
    const QString lang = values.count(u"--lang"_s) ? values[u"--lang"_s] : u"en"_s;
    if (lang != u"en"_s && lang != u"ru"_s) {
        problem = u"--lang must be en or ru, not '%1'"_s.arg(lang);
        return std::nullopt;
    }
    return Options{values[u"--akt"_s], values[u"--leftover"_s], values[u"--menu"_s], values[u"--out"_s],
                   lang == u"ru"_s};
}

// Carries a ready message as a QString. what() is not overridden, so the text reaches the user
// only through a handler that names this type and calls description(), as run does.
class ReadFailure : public std::exception
{
public:
    explicit ReadFailure(QString description) : m_description(std::move(description)) {}
    [[nodiscard]] const QString &description() const { return m_description; }

private:
    QString m_description;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ReadFailure(u"%1: %2"_s.arg(path, file.errorString()));
    return file.readAll();
}

// The words of this tool that the program's catalogue does not have.
struct ToolTexts
{
    QString couldNotWrite;
};

ToolTexts toolTexts(bool russian)
{
    if (russian)
        return {u"Не удалось записать отчёт:"_s};
    return {u"Could not write the report:"_s};
}

// The width of a text in a terminal's cells, taken as one per character.
qsizetype widthOf(const std::string &utf8)
{
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, one per code
    // point: "Акт" takes 6 bytes and counts as 3.
    return std::count_if(utf8.begin(), utf8.end(),
                         [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
}

// Names left-aligned, numbers right-aligned, columns two spaces apart.
std::string tableText(const QList<ReportRow> &rows, const Core::AppTexts &texts)
{
    constexpr std::size_t Columns = 6;
    // All cells in one flat list, row after row with the headers first, so cell i belongs to
    // column i % Columns. Each row must add exactly Columns cells or everything after it shifts.
    std::vector<std::string> cells;
    cells.reserve(std::size_t((rows.size() + 1) * Columns));
    for (const QString *header : {&texts.product, &texts.startAmount, &texts.bought, &texts.sold,
                                  &texts.endAmount, &texts.difference})
        cells.push_back(header->toStdString());
    for (const ReportRow &row : rows) {
        cells.push_back(row.name.toStdString());
        for (double value : {row.startQty, row.boughtQty, row.soldQty, row.endQty, difference(row)})
            cells.push_back(showNumberText(value));
    }
    std::vector<qsizetype> cellWidths(cells.size());
    qsizetype widths[Columns] = {};
    // Bytes, unlike the widths, which count characters: the reservation needs the first, the
    // padding the second.
    std::size_t total = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cellWidths[i] = widthOf(cells[i]);
        widths[i % Columns] = std::max(widths[i % Columns], cellWidths[i]);
        total += cells[i].size();
    }
    std::string text;
    // An upper bound for the padding and newline of one line, so the reservation below covers the
    // whole table without growing the string.
    std::size_t lineWidth = Columns;
    for (const qsizetype w : widths)
        lineWidth += std::size_t(w) + 2;
    text.reserve(total + (cells.size() / Columns) * lineWidth);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const std::size_t column = i % Columns;
        const auto padding = std::size_t(widths[column] - cellWidths[i]);
        if (column == 0) {
            text += cells[i];
            text.append(padding, ' ');
        } else {
            // In a column 7 wide, "12.5" gets 3 spaces of padding plus the 2 between columns, so
            // the numbers end on the same cell.
            text.append(padding + 2, ' ');
            text += cells[i];
            if (column == Columns - 1)
                text += '\n';
        }
    }
    return text;
}

int run(const Options &options)
{
    const Core::AppTexts &texts = Core::textsFor(options.russian);
    const ToolTexts tool = toolTexts(options.russian);

    // Declared outside the try because the rows, findings and report are needed after the input
    // buffers are gone.
    CalculationResult result;
    try {
        // The program's order: Akt, Leftover, Menu.
        const QByteArray akt = readFile(options.akt);
        const QByteArray leftover = readFile(options.leftover);
        const QByteArray menu = readFile(options.menu);
        result =
            runCalculation(bytesView(akt), bytesView(leftover), bytesView(menu), texts, Reading::AllAtOnce,
                           {QFileInfo(options.akt).fileName(), QFileInfo(options.leftover).fileName()});
    } catch (const xlsx::Error &e) {
        print(stderr, texts.couldNotReadFiles + u' ' + texts.readFailure(e));
        return ExitFailure;
    } catch (const ReadFailure &e) {
        print(stderr, texts.couldNotReadFiles + u' ' + e.description());
        return ExitFailure;
    }
    const QByteArray &report = result.report;

    // The table is laid out while the report is written; it is shown only once that succeeded.
    std::string table;
    // The thread only reads result.rows and texts and alone writes table, while this thread reads
    // result.report. Nothing may change result or touch table before the join.
    std::thread layout([&] { table = tableText(result.rows, texts); });
    // Written whole or not at all: an earlier report under that name stays intact on failure.
    const std::optional<QString> failure = Core::writeFileAtomically(options.out, report);
    // Must come before the failure branch too: leaving the function with the thread still joinable
    // would end the process through std::terminate.
    layout.join();
    if (failure) {
        print(stderr, tool.couldNotWrite + u' ' + options.out + u": "_s + *failure);
        return ExitFailure;
    }

    // The table is already UTF-8 and ends in its own newline, so it bypasses print.
    std::fwrite(table.data(), 1, table.size(), stdout);
    if (!result.notInMenuItems.isEmpty())
        print(stdout, texts.notInMenu + u": "_s + result.notInMenuItems.join(u", "_s));
    if (result.prices == Prices::Present) {
        const ValueTotals totals = valueTotals(result.rows);
        print(stdout, QString());
        print(stdout, texts.shortageValue + u": "_s + showNumber(totals.shortage));
        print(stdout, texts.surplusValue + u": "_s + showNumber(totals.surplus));
        print(stdout, texts.netValue + u": "_s + showNumber(totals.net));
        if (totals.withoutPrice > 0)
            print(stdout, totals.withoutPrice == 1 ? texts.oneWithoutPrice
                                                   : texts.manyWithoutPrice.arg(totals.withoutPrice));
    }
    if (!result.findings.isEmpty()) {
        print(stdout, QString());
        print(stdout, findingWords(texts).title + u':');
        for (const DataFinding &f : result.findings)
            print(stdout, u"  "_s + findingText(f, texts));
    }
    print(stdout, QString());
    print(stdout, texts.saved + u' ' + options.out);
    // Items missing from the menu, missing prices and findings are only reported; they do not
    // change the exit code.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // A run lasts a moment: memory freed on the way is kept for reuse rather than handed back to
    // the system and faulted in again, and large buffers come from the heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Free memory at the top of the heap goes back to the system only beyond 1 GiB, and the next
    // setting makes each heap extension ask for 64 MiB extra, so there are few system calls.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
#endif
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Help is recognised only as the sole argument; next to others, "--help" reaches parse and is
    // refused as unknown.
    if (args == QStringList{u"--help"_s} || args == QStringList{u"-h"_s}) {
        print(stdout, Usage);
        return 0;
    }
    QString problem;
    const std::optional<Options> options = parse(args, problem);
    if (!options) {
        print(stderr, u"korvane-calc: "_s + problem);
        print(stderr, Usage);
        return ExitUsage;
    }
    try {
        return run(*options);
    } catch (const std::exception &e) {
        // Takes whatever run does not handle itself; xlsx::Error and ReadFailure from reading and
        // calculating are already reported there in the chosen language.
        print(stderr, u"korvane-calc: "_s + QString::fromUtf8(e.what()));
        return ExitFailure;
    }
}
