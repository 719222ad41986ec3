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
#include <type_traits>

namespace Ui {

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

// Every chooser that opens a file or a folder of this computer goes through choosePcPath: the
// context's chooser answers when it has one, else the platform's native dialog.
[[nodiscard]] QCoro::Task<std::optional<QString>> choosePcPath(const AppContext &context, QWidget *parent,
                                                               PcChoice choice);

// The open dialog for one existing ".xlsx" file, then the file's bytes. Absent when the user
// cancels. A failed read throws std::runtime_error. The bytes are not checked here.
[[nodiscard]] QCoro::Task<std::optional<PcFile>> pickExcelFromPc(AppContext context, QWidget *parent);

// What a page does with a failed call, in one place: ends the login on HTTP 401, then shows the
// catalogue's message in the window's message area, also when the 401 replaced the page. Nothing
// is shown for a page that is gone for another reason.
void handleFailure(const AppContext &context, const QPointer<QWidget> &page, const std::exception &failure);
void handleFailure(const AppContext &context, const QPointer<QWidget> &page,
                   const std::exception_ptr &failure);

// What stands for a failure that threw something that is no exception.
[[nodiscard]] const std::exception &unknownFailure();

// A failed call, for a caller that reacts to its code (changed, exists, locked, not_found).
struct Failure
{
    // The service's code (Core::ErrorCode), or empty for a failure that is no service answer.
    QString code;
    // The HTTP status; 0 when no answer came.
    int status = 0;
    // The service's detail and reason (Core::ErrorReason), where it gave them.
    QString detail;
    QString reason;
    // What was thrown, for handleFailure.
    std::exception_ptr error;

    [[nodiscard]] bool is(QLatin1StringView name) const { return code == name; }
};

[[nodiscard]] Failure failureOf(std::exception_ptr error);

// The value of a call, or its failure; true when it succeeded.
template <typename T> struct Attempt
{
    std::optional<T> value;
    std::optional<Failure> failure;

    explicit operator bool() const { return !failure; }
};

template <> struct Attempt<void>
{
    std::optional<Failure> failure;

    explicit operator bool() const { return !failure; }
};

// Awaits the call and gives its value or its failure; nothing is shown and nothing thrown. Hand a
// failure the caller does not react to itself to handleFailure.
template <typename T> [[nodiscard]] QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> work)
{
    Attempt<T> result;
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(work);
        else
            result.value.emplace(co_await std::move(work));
    } catch (...) {
        result.failure = failureOf(std::current_exception());
    }
    co_return result;
}

// Runs a service call and turns its failure into a message (handleFailure): the result, or absent
// on failure. Nothing is thrown to the caller.
template <typename T>
[[nodiscard]] QCoro::Task<std::optional<T>> guard(AppContext context, QPointer<QWidget> page,
                                                  QCoro::Task<T> work)
{
    QCoro::Task<Attempt<T>> trying = attempt(std::move(work));
    Attempt<T> result = co_await std::move(trying);
    if (result.failure)
        handleFailure(context, page, result.failure->error);
    co_return std::move(result.value);
}

// The same for a call without a result: true when it succeeded.
[[nodiscard]] QCoro::Task<bool> guard(AppContext context, QPointer<QWidget> page, QCoro::Task<> work);

// Starts a task that nobody awaits (a click's work); what escapes it goes to handleFailure, so no
// failure stays unseen in the task. `what` names the work in the log. Until it ends it counts in the
// RunningWork of the page's window.
void detach(AppContext context, QPointer<QWidget> page, QCoro::Task<> task, const char *what);

} // namespace Ui
