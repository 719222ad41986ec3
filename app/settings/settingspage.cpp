// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/settingspage.h"

#include "app/core/apptexts.h"
#include "app/core/buildinfo.h"
#include "app/core/settings.h"
#include "app/core/webhost.h"
#include "app/service/cloudclient.h"
#include "app/settings/accounttext.h"
#include "app/settings/colourbutton.h"
#include "app/settings/localpaths.h"
#include "app/settings/pathbox.h"
#include "app/settings/templatesbox.h"
#include "app/settings/usersbox.h"
#include "app/ui/flowlayout.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/scrollingpage.h"
#include "app/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

using namespace Qt::StringLiterals;

namespace Settings {
namespace {

constexpr int columnWidth = 640;
constexpr int sectionGap = 28;

// Ties the value kept in the settings to a pointer to member, not to a text. The table can so be a
// compile-time constant, and render() looks the label up in whichever catalogue the context holds
// at that moment.
struct ColourChoice
{
    QLatin1StringView value;
    QString Core::AppTexts::*label;
};

// In the order of the buttons.
constexpr std::array<ColourChoice, 4> colourChoices{{
    {QLatin1StringView("blue"), &Core::AppTexts::blue},
    {QLatin1StringView("red"), &Core::AppTexts::red},
    {QLatin1StringView("green"), &Core::AppTexts::green},
    {QLatin1StringView("yellow"), &Core::AppTexts::yellow},
}};

QLabel *makeLabel(QWidget *parent, const QString &name, const char *role)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    // Without this QLabel guesses the format, and a user name that looks like markup would be
    // rendered instead of shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Ui::setTextRole(label, role);
    return label;
}

} // namespace

SettingsPage::SettingsPage(std::function<void()> onSettingsChanged, std::function<void()> onLogout,
                           QWidget *parent)
    : Ui::AppPage(parent), m_onSettingsChanged(std::move(onSettingsChanged)), m_onLogout(std::move(onLogout))
{
    buildUi();
}

SettingsPage::~SettingsPage() = default;

// Creates the widgets and connections once and leaves most texts empty, since the catalogue comes
// only with a context; render() fills them in. Code that needs a heading as an anchor, such as
// addAdminSections, relies on this having run in the constructor.
void SettingsPage::buildUi()
{
    setObjectName(u"settingsPage"_s);
    QWidget *content = Ui::addScrollingContent(this);
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(24, 24, 24, 32);
    auto *column = new QWidget(content);
    column->setMaximumWidth(columnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column alone has a stretch factor, so it grows first, up to its maximum; what is left
    // goes to the two empty stretches and centres it. In a content area 1000 wide the margins
    // leave 952, the column takes 640 and the sides share the other 312.
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    m_layout = new QVBoxLayout(column);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);

    m_accountHeading = makeLabel(column, u"accountHeading"_s, "heading");
    m_accountLine = makeLabel(column, u"accountLine"_s, "muted");
    m_hostLine = makeLabel(column, u"hostLine"_s, "muted");
    m_layout->addWidget(m_accountHeading);
    m_layout->addWidget(m_accountLine);
    m_layout->addWidget(m_hostLine);
    m_layout->addSpacing(4);
    auto *accountButtons = new Ui::FlowLayout;
    m_changePassword = Ui::makeOutlinedButton(column, u"changePasswordButton"_s, u"key"_s);
    m_logOut = Ui::makeOutlinedButton(column, u"logOutButton"_s, u"logout"_s);
    accountButtons->addWidget(m_changePassword);
    accountButtons->addWidget(m_logOut);
    m_layout->addLayout(accountButtons);
    connect(m_changePassword, &QPushButton::clicked, this,
            [this] { Ui::detach(m_context, this, changePassword(), "changing the password"); });
    // The callback is tested first because calling an empty std::function throws.
    connect(m_logOut, &QPushButton::clicked, this, [this] {
        if (m_onLogout)
            m_onLogout();
    });

    // The administrator's sections go here once the role is known (addAdminSections).
    m_layout->addSpacing(sectionGap);

    m_languageHeading = makeLabel(column, u"languageHeading"_s, "heading");
    m_layout->addWidget(m_languageHeading);
    auto *languages = new Ui::FlowLayout;
    // The two labels are fixed: each names its language in that language.
    m_english = new QPushButton(u"English"_s, column);
    m_english->setObjectName(u"englishButton"_s);
    m_russian = new QPushButton(u"Русский"_s, column);
    m_russian->setObjectName(u"russianButton"_s);
    for (QPushButton *button : {m_english, m_russian}) {
        button->setCursor(Qt::PointingHandCursor);
        languages->addWidget(button);
    }
    m_layout->addLayout(languages);
    connect(m_english, &QPushButton::clicked, this, [this] { setLanguage(false); });
    connect(m_russian, &QPushButton::clicked, this, [this] { setLanguage(true); });
    m_layout->addSpacing(sectionGap);

    m_colourHeading = makeLabel(column, u"colourHeading"_s, "heading");
    m_layout->addWidget(m_colourHeading);
    auto *colours = new Ui::FlowLayout;
    // The buttons are appended in table order, and render() finds the choice of a button by its
    // index alone. Adding a colour button from anywhere else would shift labels and values against
    // each other.
    for (const ColourChoice &choice : colourChoices) {
        auto *button = new ColourButton(Ui::colorFromName(choice.value), column);
        button->setObjectName(choice.value + u"ColourButton"_s);
        colours->addWidget(button);
        m_colours.append(button);
        connect(button, &QAbstractButton::clicked, this,
                [this, value = QString(choice.value)] { setColour(value); });
    }
    m_layout->addLayout(colours);
    m_layout->addSpacing(sectionGap);

    m_localCopyHeading = makeLabel(column, u"localCopyHeading"_s, "heading");
    m_localCopyHint = makeLabel(column, u"localCopyHint"_s, "muted");
    m_layout->addWidget(m_localCopyHeading);
    m_layout->addWidget(m_localCopyHint);
    m_emptyFile = new PathBox(column);
    m_emptyFile->setObjectName(u"emptyFileBox"_s);
    m_folder = new PathBox(column);
    m_folder->setObjectName(u"folderBox"_s);
    m_layout->addWidget(m_emptyFile);
    m_layout->addWidget(m_folder);
    connect(m_emptyFile, &PathBox::browseClicked, this,
            [this] { Ui::detach(m_context, this, chooseEmptyFile(), "choosing the empty file"); });
    connect(m_folder, &PathBox::browseClicked, this,
            [this] { Ui::detach(m_context, this, chooseFolder(), "choosing the folder"); });
    connect(m_emptyFile, &PathBox::clearClicked, this, [this] {
        // No path is an empty optional, not an empty string: render() enables the clear button by
        // has_value().
        m_context.settings->emptyFilePath.reset();
        changed();
    });
    connect(m_folder, &PathBox::clearClicked, this, [this] {
        m_context.settings->folderPath.reset();
        changed();
    });
    m_layout->addSpacing(sectionGap);

    m_version = makeLabel(column, u"versionLine"_s, "muted");
    m_layout->addWidget(m_version);
    // Takes up the spare height, so that the sections stay together at the top of a tall window.
    m_layout->addStretch(1);
}

// Every redraw of the page comes through here. The administrator's sections are created before
// render(), so they get their texts and their own context in the same call. A non-null m_usersBox
// also serves as the mark that they exist, which keeps later contexts from inserting them again.
void SettingsPage::setContext(const Ui::AppContext &context)
{
    m_context = context;
    // The role changes only at login, which builds a new main view; so the boxes load once, as soon
    // as an administrator's main view shows, not when the page is first opened.
    if (!m_usersBox && m_context.settings && m_context.settings->isAdmin() && !m_context.client.expired())
        addAdminSections();
    render();
}

// Must run once at most, after buildUi(): it finds its place by the language heading and would
// insert a second set of widgets if repeated.
void SettingsPage::addAdminSections()
{
    QWidget *column = m_accountHeading->parentWidget();
    // Right after the account section and its gap.
    int at = m_layout->indexOf(m_languageHeading);
    m_usersHeading = makeLabel(column, u"usersHeading"_s, "heading");
    m_usersBox = new UsersBox(column);
    m_templatesHeading = makeLabel(column, u"templatesHeading"_s, "heading");
    m_templatesBox = new TemplatesBox(column);
    // Each insert pushes the language heading down by one and the index follows. The heading
    // starts at 6, after three labels, a small gap, the button row and the section gap; the six
    // new items take 6 to 11 and the heading ends at 12.
    m_layout->insertWidget(at++, m_usersHeading);
    m_layout->insertWidget(at++, m_usersBox);
    m_layout->insertSpacing(at++, sectionGap);
    m_layout->insertWidget(at++, m_templatesHeading);
    m_layout->insertWidget(at++, m_templatesBox);
    m_layout->insertSpacing(at++, sectionGap);
    // Only widgets can be listed, as render() calls setVisible on each; the gaps inserted above
    // are bare layout items.
    m_adminParts = {m_usersHeading, m_usersBox, m_templatesHeading, m_templatesBox};
}

// Overwrites every text and state from the context, so it can run any number of times. The
// handlers listen to clicks, not to the values set here, so a redraw does not report a change of
// its own.
void SettingsPage::render()
{
    // Both are pointers that a context may leave null; the page then keeps what it showed before.
    if (!m_context.texts || !m_context.settings)
        return;
    const Core::AppTexts &texts = *m_context.texts;
    const Core::Settings &settings = *m_context.settings;

    m_accountHeading->setText(texts.account);
    m_accountLine->setText(accountText(texts, settings.username, settings.role));
    m_hostLine->setText(Core::webHostName());
    m_changePassword->setText(texts.changePassword);
    m_logOut->setText(texts.logOut);

    // For other users the list is still empty and the loop does nothing.
    const bool admin = settings.isAdmin();
    for (QWidget *part : std::as_const(m_adminParts))
        part->setVisible(admin);
    // One test covers all four pointers, because addAdminSections creates them together. The two
    // boxes receive their context only from here, so leaving out these calls would leave them
    // without texts and without a client.
    if (m_usersBox) {
        m_usersHeading->setText(texts.users);
        m_usersBox->setContext(m_context);
        m_templatesHeading->setText(texts.blankTemplates);
        m_templatesBox->setContext(m_context);
    }

    m_languageHeading->setText(texts.language);
    // The filled button marks the language in use, and the other one is outlined; both are set
    // each time, so the mark moves when the language changes.
    Ui::setButtonVariant(m_english, settings.isRussian ? "outlined" : "filled");
    Ui::setButtonVariant(m_russian, settings.isRussian ? "filled" : "outlined");

    m_colourHeading->setText(texts.colour);
    for (qsizetype i = 0; i < m_colours.size(); ++i) {
        const ColourChoice &choice = colourChoices.at(static_cast<std::size_t>(i));
        // The pointer to member from the table is applied to the current catalogue, so the same
        // entry gives the label in either language.
        m_colours[i]->setText(texts.*choice.label);
        // An unknown stored value shows blue, but no button as chosen.
        m_colours[i]->setChosen(settings.color == choice.value);
    }

    m_localCopyHeading->setText(texts.localCopyOfReports);
    m_localCopyHint->setText(texts.localCopyHint);
    m_emptyFile->setTexts(texts.emptyFile, texts.browse);
    // This box gets only the file's name, and its tooltip with it, while the folder box below gets
    // the whole path.
    m_emptyFile->setValue(shownFileName(settings.emptyFilePath));
    m_emptyFile->setClearEnabled(settings.emptyFilePath.has_value());
    m_folder->setTexts(texts.localCopyFolder, texts.browse);
    // PathBox takes an empty string for nothing, so a missing path is turned into one here.
    m_folder->setValue(settings.folderPath.value_or(QString()));
    m_folder->setClearEnabled(settings.folderPath.has_value());

    m_version->setText(texts.version + u": "_s + Core::versionText());
}

// The common end of every change made on this page. It does not redraw by itself: the new state
// becomes visible when the owner of the callback passes a context to setContext() again. Call it
// after the setting is written, or the old value would be reported.
void SettingsPage::changed()
{
    if (m_onSettingsChanged)
        m_onSettingsChanged();
}

void SettingsPage::setLanguage(bool russian)
{
    if (!m_context.settings)
        return;
    // Saved and redrawn also when it was already chosen.
    m_context.settings->isRussian = russian;
    changed();
}

// The value is stored as given; the buttons pass only values from colourChoices, which is what
// lets render() find the chosen one by comparing.
void SettingsPage::setColour(const QString &value)
{
    if (!m_context.settings)
        return;
    m_context.settings->color = value;
    changed();
}

// Waits for the chooser, then writes the path and reports it. The old path stays when nothing was
// chosen.
QCoro::Task<> SettingsPage::chooseFolder()
{
    // Taken before the wait, because the page may be destroyed while the chooser is open; the
    // pointer then turns null, whereas "this" would dangle.
    QPointer<SettingsPage> self(this);
    const std::optional<QString> chosen = co_await Ui::choosePcPath(m_context, this, Ui::PcChoice::Folder);
    // The order matters: self must be known to be alive before its context is read. The settings
    // are tested after the wait because the context can be replaced meanwhile.
    if (!self || !chosen || !self->m_context.settings)
        co_return;
    self->m_context.settings->folderPath = folderToStore(*chosen);
    self->changed();
}

// Works like chooseFolder(), but the path is stored through emptyFileToStore(), which changes
// separators and does not trim the end.
QCoro::Task<> SettingsPage::chooseEmptyFile()
{
    QPointer<SettingsPage> self(this);
    const std::optional<QString> chosen = co_await Ui::choosePcPath(m_context, this, Ui::PcChoice::ExcelFile);
    if (!self || !chosen || !self->m_context.settings)
        co_return;
    self->m_context.settings->emptyFilePath = emptyFileToStore(*chosen);
    self->changed();
}

// Asks for the current password, the new one and the new one again, then sends the first two to
// the service. A prompt that returns no value ends the whole attempt, so nothing is sent unless
// all three were answered.
QCoro::Task<> SettingsPage::changePassword()
{
    QPointer<SettingsPage> self(this);
    if (!m_context.texts || m_context.client.expired())
        co_return;
    const Core::AppTexts *texts = m_context.texts;
    // One variable carries the three prompts in turn: a task can only be moved, so each co_await
    // takes it out and the next prompt is assigned in its place.
    QCoro::Task<std::optional<QString>> asking =
        Ui::askText(this, texts->cancel, texts->currentPassword, u"OK"_s, {.password = true});
    const std::optional<QString> current = co_await std::move(asking);
    if (!current || !self)
        co_return;
    // Read again after each wait: a new context may have brought another catalogue, for instance
    // after a change of language.
    texts = self->m_context.texts;
    asking =
        Ui::askText(self, texts->cancel, texts->newPasswordHint, texts->changePassword, {.password = true});
    const std::optional<QString> next = co_await std::move(asking);
    if (!next || !self || self->m_context.client.expired())
        co_return;
    // Typed masked, a slip in the new password would lock the user out: it is typed twice.
    texts = self->m_context.texts;
    asking =
        Ui::askText(self, texts->cancel, texts->repeatNewPassword, texts->changePassword, {.password = true});
    const std::optional<QString> repeated = co_await std::move(asking);
    if (!repeated || !self)
        co_return;
    // An exact comparison, so a difference in case or a trailing space counts. The attempt ends
    // here and the user starts again from the first prompt.
    if (*repeated != *next) {
        Ui::showError(self, self->m_context.texts->passwordsDiffer);
        co_return;
    }
    // The service alone decides what a good password is; an empty entry is sent too.
    const Ui::AppContext context = self->m_context;
    // The call uses the local copy of the context, which lives in the coroutine's frame and so
    // outlasts the page if that is closed while the request runs.
    const bool ok =
        co_await Ui::guard(context, self.data(), context.liveClient().changePassword(*current, *next));
    // The page may be gone by now although the password was changed; then only the message is
    // dropped.
    if (ok && self)
        Ui::showInfo(self, self->m_context.texts->passwordChanged);
}

} // namespace Settings
