// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/files/newmonthfilebutton.h"

#include "app/core/apptexts.h"
#include "app/core/errorcodes.h"
#include "app/core/settings.h"
#include "app/files/monthfiles.h"
#include "app/service/cloudclient.h"
#include "app/service/filenames.h"
#include "app/ui/dialogs.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace Files {
namespace {

// Makes a month's file on the server, from a button for the current month and a menu for months
// near it. Both lead to create, which looks for a file of the month before, asks whether to start
// from it if there is one, has createMonthFile send the request and hands the resulting name to
// the callback. The button can be destroyed during any of these waits, so create works on local
// copies and checks that it still exists before it touches the widget again.
constexpr int iconSide = 18;

// The file of the month before, when it is on the server and the month's own file is not yet: only
// then is there something to start from. A list that cannot be had leaves the blank copy, whose
// request reports what is wrong.
QCoro::Task<std::optional<QString>> previousMonthFile(Ui::AppContext context, QString category, QDate month)
{
    const QString name = Service::monthFileName(category, month);
    const QString previous = Service::monthFileName(category, month.addMonths(-1));
    if (context.client.expired())
        co_return std::nullopt;
    QCoro::Task<Ui::Attempt<QList<Service::CloudFile>>> listing =
        Ui::attempt(context.liveClient().listFiles(category));
    const Ui::Attempt<QList<Service::CloudFile>> files = co_await std::move(listing);
    if (!files)
        co_return std::nullopt;
    bool hasPrevious = false;
    // The loop goes on after the previous month's file is found, since the month's own file may
    // come later in the list and rules the choice out.
    for (const Service::CloudFile &file : *files.value) {
        if (file.name == name)
            co_return std::nullopt;
        hasPrevious = hasPrevious || file.name == previous;
    }
    if (!hasPrevious)
        co_return std::nullopt;
    co_return previous;
}

} // namespace

// Gives the name when the file is on the server afterwards, whether made by this request or, while
// the page is open, found there already. Other failures go to handleFailure and give nothing.
QCoro::Task<std::optional<QString>> createMonthFile(QPointer<QWidget> page, Ui::AppContext context,
                                                    QString category, QDate month,
                                                    std::optional<QString> from)
{
    const QString name = Service::monthFileName(category, month);
    if (context.client.expired())
        co_return std::nullopt;
    QCoro::Task<Service::CloudFile> creating =
        from ? context.liveClient().createMonthFile(category, name, *from)
             : context.liveClient().createFromTemplate(category, name);
    QCoro::Task<Ui::Attempt<Service::CloudFile>> trying = Ui::attempt(std::move(creating));
    const Ui::Attempt<Service::CloudFile> made = co_await std::move(trying);
    if (made) {
        // The page may have closed during the request. The file is made all the same, so only the
        // message is left out.
        if (page)
            Ui::showInfo(page, context.texts->created + u' ' + name);
        co_return name;
    }
    // Made meanwhile, here or elsewhere: the file is there, which is what was asked for.
    if (made.failure->is(Core::ErrorCode::exists)) {
        if (!page)
            co_return std::nullopt;
        Ui::showInfo(page, context.texts->alreadyExists + u' ' + name);
        co_return name;
    }
    Ui::handleFailure(context, page, made.failure->error);
    co_return std::nullopt;
}

NewMonthFileButton::NewMonthFileButton(QString category, FileCreated onFileCreated, QWidget *parent)
    : QWidget(parent), m_category(std::move(category)), m_onFileCreated(std::move(onFileCreated)),
      m_today([] { return QDate::currentDate(); })
{
    setObjectName(u"newMonthFile"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_button = new QPushButton(this);
    m_button->setObjectName(u"newMonthFileButton"_s);
    m_button->setCursor(Qt::PointingHandCursor);
    m_button->setIconSize(Ui::buttonIconSize(iconSide));
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(u"otherMonthButton"_s);
    m_menuButton->setText(u"arrow_drop_down"_s);
    m_menuButton->setFont(Ui::materialIconFont(24));
    m_menuButton->setCursor(Qt::PointingHandCursor);
    m_menuButton->setFixedSize(40, 40);
    // The whole button opens the menu at once; it has no click action of its own.
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(this);
    m_menu->setObjectName(u"otherMonthMenu"_s);
    m_menuButton->setMenu(m_menu);
    layout->addWidget(m_button);
    layout->addWidget(m_menuButton);
    // The months are worked out when the menu opens, so a window left open past midnight on the
    // last day of a month offers the new month's neighbours.
    connect(m_menu, &QMenu::aboutToShow, this, &NewMonthFileButton::fillMenu);
    // The month the label names, even when the clock has moved on since it was drawn.
    connect(m_button, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, create(m_shownMonth), "making a month file"); });
}

void NewMonthFileButton::setContext(const Ui::AppContext &context)
{
    m_context = context;
    render();
}

void NewMonthFileButton::setToday(Today today)
{
    m_today = std::move(today);
    render();
}

void NewMonthFileButton::render()
{
    // Without texts there is nothing to draw, so setToday may come before the first setContext.
    if (!m_context.texts)
        return;
    const Core::AppTexts &texts = *m_context.texts;
    // Set together with the label, so a click makes the month the user reads: drawn on 31 March
    // and clicked on 1 April, it still makes March.
    m_shownMonth = monthOf(m_today());
    m_button->setText(newFileLabel(texts, m_shownMonth));
    if (m_context.settings)
        m_button->setIcon(Ui::materialButtonIcon(u"add"_s, iconSide,
                                                 Ui::textOn(Ui::colorFromName(m_context.settings->color))));
    m_menuButton->setToolTip(texts.otherMonth);
    fillMenu();
}

void NewMonthFileButton::fillMenu()
{
    if (!m_context.texts)
        return;
    // Clearing deletes the actions the menu owns and their connections with them, so repeated
    // filling leaves no old entries behind.
    m_menu->clear();
    for (const QDate month : otherMonths(m_today())) {
        QAction *action = m_menu->addAction(newFileLabel(*m_context.texts, month));
        // The month is captured by value: an entry makes the month it names, even if the date
        // changes while the menu is open.
        connect(action, &QAction::triggered, this,
                [this, month] { Ui::detach(m_context, this, create(month), "making a month file"); });
    }
}

QCoro::Task<> NewMonthFileButton::create(QDate month)
{
    if (m_context.client.expired() || !month.isValid())
        co_return;
    QPointer<NewMonthFileButton> self(this);
    // Copied before the first wait, because the members are gone if the button is destroyed
    // meanwhile.
    const FileCreated onFileCreated = m_onFileCreated;
    const Ui::AppContext context = m_context;
    const QString category = m_category;
    // Stays empty for a blank file, which createMonthFile makes from the template.
    std::optional<QString> from;
    if (const std::optional<QString> previous = co_await previousMonthFile(context, category, month)) {
        if (!self)
            co_return;
        const Core::AppTexts &texts = *context.texts;
        // The names count from 0 and QDate months from 1: for January the month before is
        // December, so 12 - 1 = 11.
        const QString previousMonth = texts.monthNames.value(month.addMonths(-1).month() - 1);
        const QString hint = category == u"ostatok" ? texts.monthStartLeftoverHint : texts.monthStartAktHint;
        const QString question = texts.monthStartQuestion.arg(Service::monthFileName(category, month)) +
                                 u"\n\n"_s + hint.arg(*previous);
        QStringList choices;
        // The order matters: 0 is the blank file and 1 the start from the previous month, as
        // tested below.
        choices << texts.blankFile << texts.startFrom.arg(previousMonth);
        const std::optional<int> choice = co_await Ui::askChoice(this, question, texts.cancel, choices);
        // No answer means cancelled and makes nothing, unlike choosing the blank file.
        if (!self || !choice)
            co_return;
        if (*choice == 1)
            from = previous;
    }
    // Also reached when there was nothing to ask, so this is the first check after the listing on
    // that path. The client may have gone while the question was open.
    if (!self || context.client.expired())
        co_return;
    const std::optional<QString> name =
        co_await createMonthFile(QPointer<QWidget>(this), context, category, month, from);
    // The name is also set when the file already existed, so the callback runs in that case too.
    if (self && name && onFileCreated)
        onFileCreated(*name);
}

} // namespace Files
