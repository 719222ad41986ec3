// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/appcontext.h"
#include "app/ui/dialogs.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>

namespace Shell {

// The whole content of a file read from this computer.
struct PcFile
{
    QByteArray bytes;
};

// A transient message in the window's message area (see MessageArea): red for 6 seconds, or in the
// usual style. Showing one removes the one shown before.
void showError(QWidget *page, const QString &message);
void showInfo(QWidget *page, const QString &message);

// "2026-03-05 14:07": year, month, day, hours and minutes, the date-time unchanged.
[[nodiscard]] QString showDateTime(const QDateTime &dateTime);

// The standard save dialog with `fileName` proposed, no type filter; the dialog itself asks before an
// existing file is replaced. False when the user cancels. A failed write throws std::runtime_error,
// and an existing file is then left as it was.
[[nodiscard]] QCoro::Task<bool> saveExcelToPc(QWidget *parent, QString fileName, QByteArray bytes);

// What a chooser of this computer's files asks for.
enum class PcChoice
{
    ExcelFile, // one existing ".xlsx" file
    Folder,
};

// Gives the path the user chose, or absent when they cancelled or chose something without a path on
// this computer.
using PcChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, PcChoice choice)>;

// Every chooser that opens a file or a folder of this computer goes through choosePcPath; the
// platform's native dialog answers unless another chooser is set here (tests answer in place of a
// person). An empty one restores the native dialog.
void setPcChooser(PcChooser chooser);
[[nodiscard]] QCoro::Task<std::optional<QString>> choosePcPath(QWidget *parent, PcChoice choice);

// The open dialog for one existing ".xlsx" file, then the file's bytes. Absent when the user
// cancels. A failed read throws std::runtime_error. The bytes are not checked here.
[[nodiscard]] QCoro::Task<std::optional<PcFile>> pickExcelFromPc(QWidget *parent);

namespace detail {
// What guard does with a failure: ends the login on HTTP 401, then shows the catalogue's message
// when the page still exists. Shown over the window even when the 401 replaced the page.
void reportFailure(const AppContext &context, const QPointer<QWidget> &page, const std::exception &failure);
void reportUnknownFailure(const AppContext &context, const QPointer<QWidget> &page);
} // namespace detail

// Runs a service call and turns its failure into a message: the result, or absent on failure.
// Nothing is thrown to the caller.
template <typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> guard(AppContext context, QPointer<QWidget> page,
                                                  QCoro::Task<T> work)
{
    try {
        co_return co_await std::move(work);
    } catch (const std::exception &failure) {
        detail::reportFailure(context, page, failure);
    } catch (...) {
        detail::reportUnknownFailure(context, page);
    }
    co_return std::nullopt;
}

// The same for a call without a result: true when it succeeded.
[[nodiscard]] QCoro::Task<bool> guard(AppContext context, QPointer<QWidget> page, QCoro::Task<> work);

} // namespace Shell
