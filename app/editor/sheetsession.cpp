// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/editor/sheetsession.h"

#include "app/editor/sheetmodel.h"
#include "xlsx/workbook.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>

using namespace Qt::StringLiterals;

namespace Editor {

namespace {

// A workbook of a million rows leaves hundreds of megabytes free when it goes, spread over the
// allocator's per-thread pools (it was read on a worker); the C library keeps them for reuse, so
// each reload would add to what the program holds. Handing them back keeps it at one workbook.
void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// The workbook written straight into the array that is uploaded, piece by piece as it is packed:
// the packed pieces and a copy of the finished bytes would otherwise be held beside it.
QByteArray savedBytes(const xlsx::Workbook &workbook)
{
    QByteArray bytes;
    workbook.save([&](std::size_t size) {
        bytes.resize(static_cast<qsizetype>(size));
        return bytes.data();
    });
    return bytes;
}

} // namespace

SheetSession::SheetSession(std::function<void(bool)> onDirtyChanged, QObject *parent)
    : QObject(parent), m_onDirtyChanged(std::move(onDirtyChanged)), m_model(new SheetModel(this))
{
    connect(m_model, &SheetModel::edited, this, [this] { setDirty(true); });
}

// The model lets go of the sheet before the workbook that holds it goes.
SheetSession::~SheetSession()
{
    m_model->setSheet(nullptr);
}

QStringList SheetSession::sheetNames() const
{
    QStringList names;
    if (m_workbook) {
        for (std::size_t i = 0; i < m_workbook->sheetCount(); ++i)
            names.append(QString::fromStdString(m_workbook->sheet(i).name()));
    }
    return names;
}

void SheetSession::replaceWorkbook(std::unique_ptr<xlsx::Workbook> workbook, QString serverHash)
{
    // Changes held for the old workbook go with it, as every other unsaved change does.
    m_model->dropHeldChanges();
    m_model->setSheet(nullptr);
    m_workbook = std::move(workbook);
    ++m_loaded;
    m_serverHash = std::move(serverHash);
    xlsx::Sheet *sheet = m_workbook->findSheet(m_sheetName.toStdString());
    if (!sheet && m_workbook->sheetCount() > 0)
        sheet = &m_workbook->sheet(0);
    m_sheetName = sheet ? QString::fromStdString(sheet->name()) : QString();
    m_model->setSheet(sheet);
    emit sheetChanged();
    setDirty(false);
    returnFreedMemory();
}

void SheetSession::chooseSheet(const QString &name)
{
    if (!m_workbook || name == m_sheetName)
        return;
    xlsx::Sheet *sheet = m_workbook->findSheet(name.toStdString());
    if (!sheet)
        return;
    m_sheetName = name;
    m_model->setSheet(sheet);
    emit sheetChanged();
}

bool SheetSession::isWriting() const
{
    return m_model->isHolding();
}

SaveSnapshot SheetSession::snapshot() const
{
    SaveSnapshot s;
    s.editCount = m_model->editCount();
    s.baseHash = m_serverHash;
    s.workbook = m_loaded;
    s.taken = QDateTime::currentDateTime();
    if (m_workbook)
        s.bytes = savedBytes(*m_workbook);
    return s;
}

namespace {

struct WriteOutcome
{
    QByteArray bytes;
    std::exception_ptr failure;
};

// Runs on the worker thread; nothing changes the workbook meanwhile.
std::shared_ptr<WriteOutcome> writeOnWorker(std::shared_ptr<const xlsx::Workbook> workbook,
                                            std::function<void()> beforeWriting)
{
    auto outcome = std::make_shared<WriteOutcome>();
    try {
        if (beforeWriting)
            beforeWriting();
        outcome->bytes = savedBytes(*workbook);
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    return outcome;
}

} // namespace

QCoro::Task<SaveSnapshot> SheetSession::snapshotAside()
{
    SaveSnapshot s;
    s.editCount = m_model->editCount();
    s.baseHash = m_serverHash;
    s.workbook = m_loaded;
    s.taken = QDateTime::currentDateTime();
    if (!m_workbook)
        co_return s;
    const QPointer<SheetSession> self(this);
    const std::shared_ptr<const xlsx::Workbook> workbook = m_workbook;
    m_model->holdChanges();
    QFuture<std::shared_ptr<WriteOutcome>> writing =
        QtConcurrent::run(&writeOnWorker, workbook, m_beforeWriting);
    const std::shared_ptr<WriteOutcome> outcome = co_await std::move(writing);
    // A load meanwhile dropped the holds of the old workbook; the new one's are not this writer's.
    if (self && m_loaded == s.workbook)
        m_model->releaseChanges();
    // A workbook replaced meanwhile was freed by the writer's thread; the packed archive's pieces too.
    returnFreedMemory();
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    s.bytes = std::move(outcome->bytes);
    co_return s;
}

bool SheetSession::saved(const SaveSnapshot &snapshot, QString serverHash)
{
    if (snapshot.workbook != m_loaded)
        return false;
    m_serverHash = std::move(serverHash);
    setDirty(m_model->editCount() != snapshot.editCount);
    return true;
}

void SheetSession::setDirty(bool dirty)
{
    if (dirty == m_dirty)
        return;
    m_dirty = dirty;
    if (m_onDirtyChanged)
        m_onDirtyChanged(dirty);
}

QString copyName(const QString &fileName, const QString &username)
{
    return fileName.chopped(std::min<qsizetype>(5, fileName.size())) + u" ("_s + username + u").xlsx"_s;
}

namespace {

struct ReadOutcome
{
    std::unique_ptr<xlsx::Workbook> workbook;
    std::exception_ptr failure;
};

// Runs on the worker thread, with the worker's own copy of the bytes.
std::shared_ptr<ReadOutcome> readOnWorker(QByteArray bytes)
{
    auto outcome = std::make_shared<ReadOutcome>();
    try {
        std::string owned(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        bytes = QByteArray(); // held once from here on
        outcome->workbook = std::make_unique<xlsx::Workbook>(xlsx::Workbook::read(std::move(owned)));
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    return outcome;
}

} // namespace

QCoro::Task<std::unique_ptr<xlsx::Workbook>> readWorkbookAside(QByteArray bytes)
{
    QFuture<std::shared_ptr<ReadOutcome>> reading = QtConcurrent::run(&readOnWorker, std::move(bytes));
    const std::shared_ptr<ReadOutcome> outcome = co_await std::move(reading);
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->workbook);
}

} // namespace Editor
