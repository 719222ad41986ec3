// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/update/updatescreen.h"

#include "app/core/apptexts.h"
#include "app/core/webhost.h"
#include "app/ui/materialicons.h"
#include "app/ui/scrollingpage.h"
#include "app/ui/theme.h"
#include "app/update/screentexts.h"
#include "app/update/updateexception.h"
#include "app/update/websiteopener.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Update {
namespace {

// Shows a single page that holds the user until the program is updated, and runs the update from
// there. update() and report() change m_state, and render() turns that state, the texts and m_info
// into what the widgets say and which of them are visible. The action button starts update() when
// there is a build to install and otherwise calls the retry function. update() is a coroutine: it
// suspends while the environment's downloadAndInstall works and reports its stages, then either
// quits the program or leaves an error text and brings the button back.
constexpr int columnWidth = 600;
constexpr int barSteps = 1000;

QLabel *centredLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Version names and error texts come from outside, so they are shown literally; by default a
    // QLabel would render text that looks like HTML.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

UpdateScreenEnvironment UpdateScreenEnvironment::standard()
{
    UpdateScreenEnvironment env;
    env.downloadAndInstall = [](UpdateInfo info, UpdateProgress onProgress) {
        // The qualification is needed: inside this class the plain name finds the member of the
        // same name, not the free function.
        return Update::downloadAndInstall(std::move(info), std::move(onProgress));
    };
    // exit() only tells the event loop to leave and then returns, so update() still runs on to its
    // co_return after calling this.
    env.quit = [] { QCoreApplication::exit(0); };
    env.openWebsite = [] { Update::openWebsite(Core::webOrigin()); };
    return env;
}

// Only the address of texts is kept, so the object must outlive the screen or be replaced through
// setTexts() first.
UpdateScreen::UpdateScreen(std::optional<UpdateInfo> info, const Core::AppTexts &texts,
                           std::function<void()> onRetry, UpdateScreenEnvironment environment,
                           QWidget *parent)
    : QWidget(parent), m_info(std::move(info)), m_texts(&texts), m_onRetry(std::move(onRetry)),
      m_env(std::move(environment))
{
    setObjectName(u"updateScreen"_s);
    QWidget *content = Ui::addScrollingContent(this);
    auto *centring = new QVBoxLayout(content);
    centring->setContentsMargins(16, 24, 16, 24);
    auto *column = new QWidget(content);
    column->setFixedWidth(columnWidth);
    // Centred by stretches, not by alignment: an aligned widget gets its plain size hint, which is too
    // short for the wrapped lines of the longer texts.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column);
    row->addStretch(1);
    centring->addStretch(1);
    centring->addLayout(row);
    centring->addStretch(1);

    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *logo = new QLabel(column);
    logo->setObjectName(u"updateLogo"_s);
    logo->setFixedSize(120, 120);
    logo->setPixmap(Ui::logoPixmap(120, devicePixelRatioF()));
    logo->setScaledContents(true);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(24);

    m_title = centredLabel(column, u"updateTitle"_s);
    layout->addWidget(m_title);
    layout->addSpacing(12);

    m_message = centredLabel(column, u"updateMessage"_s);
    layout->addWidget(m_message);
    layout->addSpacing(24);

    m_bar = new QProgressBar(column);
    m_bar->setObjectName(u"updateProgress"_s);
    m_bar->setFixedHeight(6);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    m_percent = centredLabel(column, u"updatePercent"_s);
    Ui::setTextRole(m_percent, "muted");
    m_percent->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_percent);

    m_action = new QPushButton(column);
    m_action->setObjectName(u"updateAction"_s);
    m_action->setProperty("large", true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->setMinimumWidth(200);
    layout->addWidget(m_action, 0, Qt::AlignHCenter);
    // m_info decides here just as it does for the label in render(), so the button does what it
    // says. The task update() returns is dropped; a QCoro task starts at once and runs on without
    // its handle.
    connect(m_action, &QPushButton::clicked, this, [this] {
        if (m_info)
            update();
        else if (m_onRetry)
            m_onRetry();
    });

    m_error = centredLabel(column, u"updateError"_s);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_error);

    m_website = new QPushButton(column);
    m_website->setObjectName(u"websiteButton"_s);
    Ui::setButtonVariant(m_website, "text");
    m_website->setCursor(Qt::PointingHandCursor);
    layout->addSpacing(12);
    layout->addWidget(m_website, 0, Qt::AlignHCenter);
    connect(m_website, &QPushButton::clicked, this, [this] {
        if (m_env.openWebsite)
            m_env.openWebsite();
    });

    // Comes last because render() uses all the widgets created above.
    render();
}

UpdateScreen::~UpdateScreen() = default;

void UpdateScreen::setTexts(const Core::AppTexts &texts)
{
    m_texts = &texts;
    render();
}

void UpdateScreen::render()
{
    const Core::AppTexts &t = *m_texts;
    const UpdateScreenState &s = m_state;
    m_title->setText(t.newVersion);
    if (!m_info)
        m_message->setText(t.errors.value(u"update_required"_s));
    else if (s.busy)
        m_message->setText(stageText(t, s.stage));
    else
        m_message->setText(QString(t.versionRequired).replace(u"{v}"_s, m_info->versionName));

    m_bar->setVisible(s.busy);
    m_percent->setVisible(s.busy);
    if (s.busy) {
        // Unknown progress and exactly 0 both give the range 0 to 0, which Qt draws as a bar in
        // constant motion. A fraction above 0 is scaled to barSteps and capped: 0.256 sets 256,
        // and 1.2 sets 1000.
        const bool measured = s.progress && *s.progress > 0;
        m_bar->setRange(0, measured ? barSteps : 0);
        if (measured)
            m_bar->setValue(static_cast<int>(std::min(*s.progress, 1.0) * barSteps));
        m_percent->setText(percentText(s.progress));
    }

    m_action->setVisible(!s.busy);
    // The one thing to do here is a key press away.
    if (!s.busy)
        m_action->setFocus(Qt::OtherFocusReason);
    if (m_info) {
        m_action->setText(t.updateNow);
        m_action->setIcon(Ui::materialButtonIcon(u"system_update_alt"_s, 20, Qt::white));
        m_action->setIconSize(Ui::buttonIconSize(20));
    } else {
        m_action->setText(t.tryAgain);
        m_action->setIcon({});
    }

    m_error->setVisible(!s.errorText.isEmpty());
    m_error->setText(s.errorText);
    // The way out by browser is offered after a failure, or from the start when there is no build,
    // but not while an update runs.
    m_website->setVisible(!s.busy && (!s.errorText.isEmpty() || !m_info));
    m_website->setText(t.openWebsite);
}

void UpdateScreen::report(UpdateStage stage, std::optional<double> fraction)
{
    // Compared before the state is overwritten. Further fractions of the same stage wait for the
    // ordinary paint event; only a change of stage is drawn immediately.
    const bool newStage = stage != m_state.stage;
    m_state.stage = stage;
    m_state.progress = fraction;
    render();
    // Drawn now, not on the next turn of the event loop: the last stage is followed at once by the
    // end of the program, which would otherwise leave the previous step's "100 %" on the screen.
    if (newStage)
        repaint();
}

QCoro::Task<> UpdateScreen::update()
{
    // Setting busy before the first suspension makes a second call return here, so two updates
    // cannot run from one screen.
    if (!m_info || m_state.busy)
        co_return;
    m_state.busy = true;
    m_state.errorText.clear();
    m_state.progress = 0.0;
    render();

    // The screen can be deleted while the coroutine is suspended. The callback and the code after
    // the wait therefore go through this pointer, which becomes null by then.
    const QPointer<UpdateScreen> self(this);
    // A copy in the coroutine's frame, since m_env goes with the screen and the program must still
    // end after a successful update.
    const std::function<void()> quit = m_env.quit;
    const UpdateProgress onProgress = [self](UpdateStage stage, std::optional<double> fraction) {
        if (self)
            self->report(stage, fraction);
    };
    QString reason;
    try {
        co_await m_env.downloadAndInstall(*m_info, onProgress);
        // The new build runs by now.
        if (quit)
            quit();
        co_return;
    } catch (const UpdateException &e) {
        reason = e.code();
    } catch (const std::exception &e) {
        reason = QString::fromUtf8(e.what());
    }
    // From here on members are used again, which is only possible while the screen exists.
    if (!self)
        co_return;
    m_state.busy = false;
    // Not a failure: the other window's update ends this program's too.
    m_state.errorText = reason == u"update_running" ? m_texts->updateRunning : failureText(*m_texts, reason);
    render();
}

} // namespace Update
