// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/interaction.h"

#include "app/core/apptexts.h"
#include "app/core/atomicfile.h"
#include "app/core/cloudexception.h"
#include "app/ui/messagearea.h"
#include "app/ui/runningwork.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace Ui {

// Gives pages their messages, their file choosers and one way to deal with failed calls. guard and
// detach both run a task through attempt, which turns whatever it throws into a Failure built by
// failureOf, and pass the kept exception to handleFailure, which shows it. The native choosers are
// coroutines that hold their dialog in a QPointer, because it can be destroyed with its parent
// while they wait.
void showError(QWidget *page, const QString &message)
{
    if (MessageArea *area = MessageArea::of(page))
        area->showMessage(message, MessageArea::Kind::Error);
}

void showInfo(QWidget *page, const QString &message)
{
    if (MessageArea *area = MessageArea::of(page))
        area->showMessage(message, MessageArea::Kind::Info);
}

QString showDateTime(const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // Each arg() fills the lowest marker left, so the order of the calls matters; month, day, hour
    // and minute are padded to two digits, so March gives "03".
    return u"%1-%2-%3 %4:%5"_s.arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

namespace {

// The file dialogs open where the user keeps documents, not in the program's working folder, which
// is often the program's own.
QString startFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when the documents folder is unknown or does not exist.
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// Wide enough for the columns of name, size, type and date, within the window.
void fitToWindow(QFileDialog *dialog, const QWidget *parent)
{
    const QSize wanted(900, 560);
    const QSize room = parent ? parent->window()->size() - QSize(48, 48) : wanted;
    // A window of 800 by 600 leaves room for 752 by 552. The dialog's minimum hint wins over a
    // smaller room, but 900 by 560 stays the upper limit.
    dialog->resize(std::min(wanted.width(), std::max(room.width(), dialog->minimumSizeHint().width())),
                   std::min(wanted.height(), std::max(room.height(), dialog->minimumSizeHint().height())));
    // Size, type and date whole ("31 Dec 2026 15:02:14"), the name taking the rest.
    if (auto *details = dialog->findChild<QTreeView *>(u"treeView"_s)) {
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Must follow the call for all sections, which would otherwise set the name column back to
        // its contents' width.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

} // namespace

// The name and the bytes are taken by value because the coroutine is suspended while the dialog is
// open and the caller's own may be gone by then. A dialog destroyed while open counts as
// cancelled.
QCoro::Task<bool> saveExcelToPc(QWidget *parent, QString fileName, QByteArray bytes)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setObjectName(u"saveExcelDialog"_s);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDirectory(startFolder());
    dialog->selectFile(fileName);
    fitToWindow(dialog, parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const std::optional<int> result = co_await finishedOrDestroyed(dialog.data());
    if (!dialog)
        co_return false;
    // Read before the dialog is scheduled for deletion; from here on only the copied list is used.
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return false;
    // A failed write keeps the old file whole.
    if (const std::optional<QString> failure = Core::writeFileAtomically(chosen.constFirst(), bytes))
        throw std::runtime_error(failure->toStdString());
    co_return true;
}

namespace {

// Waits for the platform's dialog and gives a local path. Cancelling, the dialog's destruction and
// a choice that is not a local file, such as a network address, all give absent.
QCoro::Task<std::optional<QString>> nativeChoice(QWidget *parent, PcChoice choice)
{
    QPointer<QFileDialog> dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (choice == PcChoice::Folder) {
        dialog->setObjectName(u"chooseFolderDialog"_s);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setObjectName(u"pickExcelDialog"_s);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(u"Excel (*.xlsx)"_s);
    }
    dialog->setDirectory(startFolder());
    fitToWindow(dialog, parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const std::optional<int> result = co_await finishedOrDestroyed(dialog.data());
    if (!dialog)
        co_return std::nullopt;
    const QList<QUrl> urls = dialog->selectedUrls();
    dialog->deleteLater();
    // An absent result compares unequal to Accepted, so it needs no test of its own.
    if (result != QDialog::Accepted || urls.isEmpty() || !urls.constFirst().isLocalFile())
        co_return std::nullopt;
    co_return urls.constFirst().toLocalFile();
}

} // namespace

QCoro::Task<std::optional<QString>> choosePcPath(const AppContext &context, QWidget *parent, PcChoice choice)
{
    // This is no coroutine: it picks who answers and returns that task for the caller to await.
    if (context.choosePcPath)
        return context.choosePcPath(parent, choice);
    return nativeChoice(parent, choice);
}

QCoro::Task<std::optional<PcFile>> pickExcelFromPc(AppContext context, QWidget *parent)
{
    QCoro::Task<std::optional<QString>> choosing = choosePcPath(context, parent, PcChoice::ExcelFile);
    const std::optional<QString> path = co_await std::move(choosing);
    if (!path)
        co_return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    PcFile picked;
    picked.bytes = file.readAll();
    // readAll reports no failure itself and may return only part of the file, so the error state
    // decides whether the bytes count as whole.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(file.errorString().toStdString());
    co_return picked;
}

const std::exception &unknownFailure()
{
    // Static, so the returned reference stays valid after the call.
    static const std::runtime_error failure("unknown failure");
    return failure;
}

void handleFailure(const AppContext &context, const QPointer<QWidget> &page, const std::exception &failure)
{
    // Taken before the login ends: the area belongs to the window and outlives the page.
    QPointer<MessageArea> area = page ? MessageArea::of(page) : nullptr;
    const QString message =
        context.texts ? context.texts->errorMessage(failure) : QString::fromUtf8(failure.what());
    const auto *cloud = dynamic_cast<const Core::CloudException *>(&failure);
    // Runs after the message text is made and before it is shown, so the message appears over
    // whatever page the ended login leaves. The login ends on a 401 even when the page is already
    // gone.
    if (cloud && cloud->status() == 401 && context.onLoginExpired)
        context.onLoginExpired();
    if (area)
        area->showMessage(message, MessageArea::Kind::Error);
}

// Rethrowing is how the stored exception gets its type back. The pointer must not be null, as
// std::rethrow_exception requires.
void handleFailure(const AppContext &context, const QPointer<QWidget> &page,
                   const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &thrown) {
        handleFailure(context, page, thrown);
    } catch (...) {
        handleFailure(context, page, unknownFailure());
    }
}

// Only a CloudException fills the code, status, detail and reason. A std::runtime_error, for
// example, leaves the code empty and the status 0, and is still kept in error.
Failure failureOf(std::exception_ptr error)
{
    Failure failure;
    try {
        std::rethrow_exception(error);
    } catch (const Core::CloudException &cloud) {
        failure.code = cloud.error();
        failure.status = cloud.status();
        failure.detail = cloud.detail();
        failure.reason = cloud.reason();
    } catch (...) {
    }
    // Moved only now, because the rethrow above needs the pointer.
    failure.error = std::move(error);
    return failure;
}

// True means that nothing was thrown. The page is a QPointer, so handleFailure sees null if it was
// destroyed during the wait.
QCoro::Task<bool> guard(AppContext context, QPointer<QWidget> page, QCoro::Task<> work)
{
    QCoro::Task<Attempt<void>> trying = attempt(std::move(work));
    const Attempt<void> result = co_await std::move(trying);
    if (result.failure)
        handleFailure(context, page, result.failure->error);
    co_return !result.failure;
}

namespace {

QCoro::Task<> awaitDetached(AppContext context, QPointer<QWidget> page, QCoro::Task<> task, const char *what)
{
    // Counted in the window, which stays when the page goes before its work ends.
    const QPointer<RunningWork> running = RunningWork::of(page);
    if (running)
        running->begin();
    QCoro::Task<Attempt<void>> trying = attempt(std::move(task));
    // attempt turns the task's exception into a result, so a failed task still goes on to end()
    // below.
    const Attempt<void> result = co_await std::move(trying);
    if (result.failure) {
        qWarning("%s failed", what);
        handleFailure(context, page, result.failure->error);
    }
    // Tested again because the window, too, may have been closed during the wait.
    if (running)
        running->end();
}

} // namespace

// `what` is kept as a bare pointer until the work ends, so pass a string literal or something that
// lives as long.
void detach(AppContext context, QPointer<QWidget> page, QCoro::Task<> task, const char *what)
{
    // The awaiting task keeps itself alive until the work ends; its handle may go now.
    QCoro::Task<> awaiting = awaitDetached(std::move(context), std::move(page), std::move(task), what);
    Q_UNUSED(awaiting);
}

} // namespace Ui
