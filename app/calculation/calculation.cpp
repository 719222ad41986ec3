// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/calculation/calculation.h"

#include "app/calculation/readers.h"
#include "app/calculation/report.h"
#include "app/calculation/sales.h"

#include <exception>
#include <optional>
#include <thread>

namespace Calculation {

namespace {

// Runs a reader on a thread of its own; get() gives its result or rethrows its failure.
template <typename Result> class Reader
{
public:
    // The reader is copied into the thread's function, but whatever it captured by reference is
    // not, so those objects must outlive this one. The members are already constructed when the
    // body starts the thread that writes them.
    template <typename Read> explicit Reader(Read read)
    {
        m_thread = std::thread([this, read] {
            try {
                m_result = read();
            } catch (...) {
                // An exception leaving a std::thread's function would end the program, so it is
                // kept here for get().
                m_error = std::current_exception();
            }
        });
    }
    // Joins when get() was never reached, for example because something threw in between;
    // destroying a thread that is still joinable would end the program.
    ~Reader()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // The running thread holds `this`, so the object must stay where it is. Deleting the copy also
    // leaves the class without a move.
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // To be called once: a second call would join a thread already joined, which throws, and the
    // result has been moved out.
    Result get()
    {
        // The join comes first, since only after it may this thread read what the other one wrote.
        m_thread.join();
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(m_result);
    }

private:
    Result m_result{};
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace

CalculationResult runCalculation(std::string_view aktBytes, std::string_view leftoverBytes,
                                 std::string_view menuBytes, const Core::AppTexts &texts, Reading reading,
                                 const SourceNames &names)
{
    DataCheck check;
    check.compareMonths(names.akt, names.leftover);
    CalculationResult result;
    LeftoverRows leftover;
    Menu menu;
    std::optional<ReportDraft> draft;
    if (reading == Reading::AllAtOnce) {
        // Each thread fills a check of its own, so none needs a lock. Both are declared before the
        // readers and so outlive their threads.
        DataCheck leftoverCheck;
        DataCheck menuCheck;
        // The report is begun from the Leftover while the Akt and the Menu are still being read.
        Reader<LeftoverRows> leftoverReader([&] {
            LeftoverRows rows = readLeftover(leftoverBytes, &leftoverCheck);
            try {
                draft.emplace(rows.rows, texts, rows.hasPrices ? Prices::Present : Prices::Absent);
            } catch (...) {
                // Then the report is written whole after the calculation, and fails there if it must.
            }
            return rows;
        });
        Reader<Menu> menuReader([&] { return readMenu(menuBytes, &menuCheck); });
        std::exception_ptr aktError;
        try {
            result.aktQuantities = readAkt(aktBytes, &check);
        } catch (...) {
            aktError = std::current_exception();
        }
        std::exception_ptr error = aktError;
        try {
            leftover = leftoverReader.get();
        } catch (...) {
            if (!error)
                error = std::current_exception();
        }
        try {
            menu = menuReader.get();
        } catch (...) {
            // An earlier failure is kept: when the Leftover and the Menu both fail, the Leftover's
            // is thrown, as it would be when reading one after another.
            if (!error)
                error = std::current_exception();
        }
        if (error)
            std::rethrow_exception(error);
        // Appended Leftover first, then Menu, the order in which the other branch fills its single
        // check.
        check.append(std::move(leftoverCheck));
        check.append(std::move(menuCheck));
    } else {
        result.aktQuantities = readAkt(aktBytes, &check);
        leftover = readLeftover(leftoverBytes, &check);
        menu = readMenu(menuBytes, &check);
    }
    const SoldMap sold = calculateSold(result.aktQuantities, menu);
    result.notInMenuItems = findNotInMenu(result.aktQuantities, menu);
    result.rows = buildReport(std::move(leftover.rows), sold);
    result.prices = leftover.hasPrices ? Prices::Present : Prices::Absent;
    if (reading == Reading::AllAtOnce) {
        // The report workbook and the data check read the same results and share nothing else.
        Reader<QByteArray> report([&] {
            // The draft is empty when beginning it threw, and then makeReport writes the whole
            // report.
            return draft ? std::move(*draft).finish(result.rows, result.notInMenuItems, result.aktQuantities,
                                                    texts)
                         : makeReport(result.rows, result.notInMenuItems, result.aktQuantities, texts,
                                      result.prices);
        });
        // Runs beside the report thread, which reads other members of the result; the report
        // member is written only after get() has joined it.
        result.findings = check.findings(result.notInMenuItems);
        result.report = report.get();
    } else {
        result.report =
            makeReport(result.rows, result.notInMenuItems, result.aktQuantities, texts, result.prices);
        result.findings = check.findings(result.notInMenuItems);
    }
    return result;
}

} // namespace Calculation
