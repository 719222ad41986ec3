// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/templatesbox.h"

#include "app/core/apptexts.h"
#include "app/service/cloudclient.h"
#include "app/service/filenames.h"
#include "app/settings/blanktemplates.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QCoro/QCoroFuture>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

using namespace Qt::StringLiterals;

namespace Settings {
namespace {

constexpr int iconSize = 24;

// Returns a reference into the catalogue, so the result lives as long as texts does. Any kind
// other than the first two gets the leftover label.
const QString &kindLabel(const Core::AppTexts &texts, QLatin1StringView kind)
{
    if (kind == Service::Category::menu)
        return texts.menu;
    if (kind == Service::Category::akt)
        return texts.akt;
    return texts.leftover;
}

} // namespace

// Builds one row for each entry of templateKinds, in that order. m_rows keeps no kind of its own:
// render() pairs row and kind by index, so both must stay in step.
TemplatesBox::TemplatesBox(QWidget *parent)
    : QFrame(parent), m_hint(new QLabel(this)), m_progress(new QProgressBar(this))
{
    setObjectName(u"templatesBox"_s);
    Ui::setSurface(this, "card");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    m_hint->setObjectName(u"templatesHint"_s);
    m_hint->setWordWrap(true);
    m_hint->setTextFormat(Qt::PlainText);
    Ui::setTextRole(m_hint, "muted");
    layout->addWidget(m_hint);
    m_progress->setObjectName(u"templatesProgress"_s);
    // An empty range makes the bar a busy indicator, as the time the listing takes is not known.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    for (QLatin1StringView kind : templateKinds) {
        Row row;
        row.row = new QWidget(this);
        row.row->setObjectName(kind + u"TemplateRow"_s);
        auto *line = new QHBoxLayout(row.row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        row.icon = new QLabel(row.row);
        row.icon->setObjectName(u"templateIcon"_s);
        row.icon->setFixedSize(iconSize, iconSize);
        line->addWidget(row.icon);
        auto *names = new QVBoxLayout;
        names->setSpacing(0);
        row.name = new QLabel(row.row);
        row.name->setObjectName(u"templateName"_s);
        row.status = new QLabel(row.row);
        row.status->setObjectName(u"templateStatus"_s);
        Ui::setTextRole(row.status, "caption");
        row.progress = new QProgressBar(row.row);
        row.progress->setObjectName(u"templateUploadProgress"_s);
        row.progress->setTextVisible(false);
        row.progress->setFixedHeight(4);
        row.progress->hide();
        names->addWidget(row.name);
        names->addWidget(row.status);
        names->addWidget(row.progress);
        line->addLayout(names, 1);
        row.upload = new QPushButton(row.row);
        row.upload->setObjectName(u"uploadTemplateButton"_s);
        Ui::setButtonVariant(row.upload, "outlined");
        row.upload->setIcon(Ui::materialButtonIcon(u"upload"_s, 20, Qt::white));
        row.upload->setIconSize(Ui::buttonIconSize(20));
        row.upload->setCursor(Qt::PointingHandCursor);
        line->addWidget(row.upload);
        // The kind is captured as a QString of its own, because the click comes long after the
        // loop variable is gone.
        connect(row.upload, &QPushButton::clicked, this, [this, kind = QString(kind)] {
            Ui::detach(m_context, this, upload(kind), "uploading a template");
        });
        layout->addWidget(row.row);
        m_rows.append(row);
    }
}

TemplatesBox::~TemplatesBox() = default;

// Redraws with each context but asks for the list only with the first one that has a live client.
// Later contexts, such as one after a change of language, cost no request.
void TemplatesBox::setContext(const Ui::AppContext &context)
{
    m_context = context;
    render();
    if (!m_loadRequested && !m_context.client.expired()) {
        // Set before the request starts, so that a context arriving while the list is still
        // loading does not start a second one.
        m_loadRequested = true;
        Ui::detach(m_context, this, refresh(), "listing the templates");
    }
}

// Draws everything from m_state and the catalogue. Until the names have arrived the busy bar
// stands in for the rows, so no template is called missing before that is known.
void TemplatesBox::render()
{
    if (!m_context.texts)
        return;
    const Core::AppTexts &texts = *m_context.texts;
    m_hint->setText(texts.templatesHint);
    const bool loaded = m_state.uploadedNames.has_value();
    m_progress->setVisible(!loaded);
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        const QLatin1StringView kind = templateKinds.at(static_cast<std::size_t>(i));
        const Row &row = m_rows.at(i);
        row.row->setVisible(loaded);
        // The test of loaded must come first: reading an empty optional is undefined.
        const bool uploaded = loaded && isUploaded(*m_state.uploadedNames, kind);
        const QString icon = uploaded ? u"check_circle"_s : u"error"_s;
        // The row remembers the name of its icon in a property, and the pixmap is made again only
        // when that name changes. During an upload this runs for each new percent, mostly with the
        // same icon. On the first run the property is unset and reads as an empty string, so the
        // icon is drawn.
        if (row.icon->property("icon").toString() != icon) {
            row.icon->setProperty("icon", icon);
            row.icon->setPixmap(
                Ui::materialIcon(icon, iconSize, uploaded ? Ui::Colors::present : Ui::Colors::missing)
                    .pixmap(iconSize, iconSize));
        }
        row.name->setText(kindLabel(texts, kind));
        const bool sending = m_state.uploading == kind;
        if (sending && m_state.percentSent)
            row.status->setText(texts.uploadingPercent.arg(*m_state.percentSent));
        else if (sending)
            row.status->setText(texts.checkingFile);
        else
            row.status->setText(uploaded ? texts.uploadedState : texts.notUploadedYet);
        // Busy while the file is chosen and checked, then how much is sent.
        row.progress->setVisible(sending);
        // Without a percentage the range is 0 to 0, which shows as busy. With one, even 0, it is 0
        // to 100, so 40 fills two fifths of the bar.
        row.progress->setRange(0, sending && m_state.percentSent ? 100 : 0);
        row.progress->setValue(m_state.percentSent.value_or(0));
        row.upload->setText(texts.uploadFromPc);
        // One upload locks the buttons of all rows, since m_state has room for only one.
        row.upload->setEnabled(m_state.uploading.isEmpty());
    }
}

// Fetches the list of stored templates and replaces the known names as a whole, so a template
// removed on the service also disappears here. It runs on the first usable context and after each
// finished upload.
QCoro::Task<> TemplatesBox::refresh()
{
    QPointer<TemplatesBox> self(this);
    // A copy, because m_context can be replaced, or the box destroyed, while the request is under
    // way.
    const Ui::AppContext context = m_context;
    if (context.client.expired())
        co_return;
    std::optional<QList<Service::CloudFile>> files = co_await Ui::guard(
        context, self.data(), context.liveClient().listFiles(Service::Category::templates));
    // A failed load keeps what was shown.
    if (!self || !files)
        co_return;
    self->m_state.uploadedNames = fileNames(*files);
    self->render();
}

// Picks a file, checks it, sends it and lists the templates again. The kind is taken by value: the
// coroutine goes on after its caller has returned, when a reference could dangle.
QCoro::Task<> TemplatesBox::upload(QString kind)
{
    // A second click, on this row or another, while one upload runs starts nothing.
    if (!m_state.uploading.isEmpty())
        co_return;
    QPointer<TemplatesBox> self(this);
    // Marked before the first wait, since clicks are handled during it and the test above relies
    // on this mark.
    m_state.uploading = kind;
    m_state.percentSent.reset();
    render();
    // Runs however the coroutine ends, by an early return, an exception or success, so no row
    // stays busy with its button locked. It holds the guarded pointer, as the box may be gone by
    // then.
    const auto finished = qScopeGuard([self] {
        if (!self)
            return;
        self->m_state.uploading.clear();
        self->m_state.percentSent.reset();
        self->render();
    });
    std::optional<Ui::PcFile> picked;
    QString readFailure;
    try {
        picked = co_await Ui::pickExcelFromPc(m_context, this);
    } catch (const std::exception &failure) {
        // Only noted here: the message may be shown once the checks below have found the box and
        // its texts still there.
        readFailure = QString::fromUtf8(failure.what());
    }
    if (!self || !self->m_context.texts || self->m_context.client.expired())
        co_return;
    // Checked here, before anything is sent, with the reader every page uses.
    if (!readFailure.isEmpty()) {
        Ui::showError(self, self->m_context.texts->couldNotReadFiles + u' ' + readFailure);
        co_return;
    }
    // Nothing was picked, which is no error; the row goes back to idle without a message.
    if (!picked)
        co_return;
    // Off the window's thread: a large file takes a while to open (about 0.3 s for 200,000 rows).
    // The catalogues are constants of the process, so the worker may read them.
    const QByteArray bytes = picked->bytes;
    const Core::AppTexts *language = self->m_context.texts;
    // The worker gets its own QByteArray, which shares the data without copying it and keeps it
    // alive even if this coroutine ends first.
    const QFuture<std::optional<QString>> checking =
        QtConcurrent::run([bytes, language] { return workbookProblem(bytes, *language); });
    const std::optional<QString> problem = co_await checking;
    if (!self || !self->m_context.texts || self->m_context.client.expired())
        co_return;
    if (problem) {
        Ui::showError(self, self->m_context.texts->couldNotReadFiles + u' ' + *problem);
        co_return;
    }
    // Stored under the kind's own name, whatever the file on this computer is called.
    const Ui::AppContext context = self->m_context;
    Service::UploadOptions options = Service::UploadOptions::replacing();
    options.onSent = [self](qint64 sent, qint64 total) {
        // Multiplied before dividing, in 64 bits: 512 of 2048 bytes gives 51200 / 2048 = 25, where
        // dividing first would give 0.
        const int percent = static_cast<int>(sent * 100 / total);
        // Reports that leave the whole percent unchanged cause no redraw, so a large file sent in
        // many small pieces does not redraw the box for each one.
        if (self && self->m_state.percentSent != percent) {
            self->m_state.percentSent = percent;
            self->render();
        }
    };
    // Moves the row from checking to 0 percent at once, without waiting for the first report.
    self->m_state.percentSent = 0;
    self->render();
    const std::optional<Service::CloudFile> stored =
        co_await Ui::guard(context, self.data(),
                           context.liveClient().upload(Service::Category::templates,
                                                       Service::templateName(kind), bytes, options));
    // Without a stored file there is no success message, and the list is not asked for again.
    if (!stored || !self)
        co_return;
    Ui::showInfo(self, self->m_context.texts->uploaded);
    // Awaited, not detached: the scope guard runs only after it, so the buttons stay locked until
    // the new list is shown or its loading has failed.
    co_await self->refresh();
}

} // namespace Settings
