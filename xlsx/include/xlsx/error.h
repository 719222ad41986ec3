// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace xlsx {

// The texts that reach the user.
inline constexpr std::string_view kNotZipMessage = "Excel format unsupported. Only .xlsx files are supported";
inline constexpr std::string_view kCorruptedMessage = "Corrupted Excel file.";

enum class ErrorKind
{
    NotZip,    // what(): kNotZipMessage
    Corrupted, // what(): starts with kCorruptedMessage
    Limit,     // a size, nesting or count limit was exceeded
    Argument,  // a call asked for something a workbook cannot hold
    Write,     // the workbook could not be written (no memory, no thread)
};

// What went wrong, one value per explanation a user is given; limit() carries the number that the
// explanation names.
enum class Failure
{
    NotZip,                // no ZIP archive at all
    DamagedArchive,        // the archive or one of its parts cannot be unpacked
    HeadersDisagree,       // a local header says something else than the archive's directory
    PartTwice,             // one part name twice in the archive
    MissingPart,           // a part the workbook names is not in the archive (place: a sheet name)
    NoWorksheet,           // the workbook lists no worksheet
    BadXml,                // a part is not well-formed XML (place: "byte N")
    WrongPart,             // a part holds something else than what its place calls for
    BadCell,               // a cell, row or range written in a form that cannot be read (place: cell)
    MissingSharedString,   // a cell names a shared string that the table does not have (place: cell)
    PartTooLarge,          // limit(): MB
    WorkbookTooLarge,      // limit(): MB
    PackedTooTightly,      // limit(): times the packed size
    TooManyParts,          // limit(): parts
    TooManySheets,         // limit(): sheets
    TooManyCells,          // limit(): cells
    TooManySharedStrings,  // limit(): strings
    SharedStringsTooLarge, // limit(): MB
    TooManyMergedRanges,   // limit(): ranges
    MergedRangesOverlap,
    TextTooLong,       // limit(): MB
    TooManyAttributes, // limit(): attributes
    NestedTooDeep,     // limit(): levels
    CellOutsideSheet,  // place: the cell
    Argument,          // a call asked for something a workbook cannot hold
    WriteFailed,       // writing the workbook failed
};

// The one error this library throws: what failed, and where (part, cell or offset when known).
// what() and where() are English, for logs and tools; failure(), part(), place() and limit() let a
// program say the same in its user's language.
class Error : public std::runtime_error
{
public:
    Error(ErrorKind kind, Failure failure, const std::string &message, std::string part = {},
          std::string where = {}, std::string place = {}, std::uint64_t limit = 0)
        : std::runtime_error(message), m_kind(kind), m_failure(failure), m_part(std::move(part)),
          m_where(std::move(where)), m_place(std::move(place)), m_limit(limit)
    {
    }

    [[nodiscard]] ErrorKind kind() const noexcept { return m_kind; }
    [[nodiscard]] Failure failure() const noexcept { return m_failure; }
    [[nodiscard]] const std::string &part() const noexcept { return m_part; }
    [[nodiscard]] const std::string &where() const noexcept { return m_where; }
    // The cell, the sheet name or "byte N" within the part; empty when none applies.
    [[nodiscard]] const std::string &place() const noexcept { return m_place; }
    [[nodiscard]] std::uint64_t limit() const noexcept { return m_limit; }

private:
    ErrorKind m_kind;
    Failure m_failure;
    std::string m_part;
    std::string m_where;
    std::string m_place;
    std::uint64_t m_limit;
};

} // namespace xlsx
