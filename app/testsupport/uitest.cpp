// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/testsupport/uitest.h"

#include "app/ui/messagearea.h"
#include "app/ui/runningwork.h"
#include "app/ui/theme.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>

namespace TestSupport {

namespace {

bool animating(const QWidget *window)
{
    const auto animations = window->findChildren<QAbstractAnimation *>();
    return std::any_of(animations.begin(), animations.end(), [](const QAbstractAnimation *animation) {
        return animation->state() == QAbstractAnimation::Running && animation->totalDuration() >= 0;
    });
}

// What was posted to the window's widgets: a theme's polish, a resize's layouts, the show of a widget
// placed in a shown layout. A reply that came meanwhile is posted elsewhere and waits, so a page still
// loading is seen loading.
void deliverPosted(QWidget *window)
{
    for (int round = 0; round < 2; ++round) {
        QList<QPointer<QWidget>> widgets{window};
        for (QWidget *child : window->findChildren<QWidget *>())
            widgets.append(child);
        for (const QPointer<QWidget> &widget : widgets)
            if (widget)
                QCoreApplication::sendPostedEvents(widget, 0);
    }
}

} // namespace

QImage settledGrab(QWidget *widget)
{
    QWidget *window = widget->window();
    deliverPosted(window);
    if (animating(window)) {
        (void)QTest::qWaitFor([window] { return !animating(window); }, longWait);
        deliverPosted(window);
    }
    QImage image = widget->grab().toImage();
    // A popup menu is a window of its own.
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        if (menu->isVisible()) {
            QPainter painter(&image);
            painter.drawPixmap(widget->mapFromGlobal(menu->pos()), menu->grab());
        }
    }
    return image;
}

bool saveScreenshot(QWidget *widget, const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && settledGrab(widget).save(path);
}

void screenshot(QWidget *widget, const QString &name, const QString &accent)
{
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    if (!accent.isEmpty())
        Ui::applyTheme(Ui::colorFromName(accent));
    saveScreenshot(widget, QDir(folder).filePath(name + QStringLiteral(".png")));
}

QString messageShown(QWidget *widget)
{
    Ui::MessageArea *area = Ui::MessageArea::of(widget);
    return area && area->isShowing() ? area->text() : QString();
}

bool waitForWorkToEnd(QWidget *widget, int timeout)
{
    QWidget *window = widget->window();
    // Pages that started work before they were placed in the window keep a tally of their own.
    return QTest::qWaitFor(
        [window] {
            const auto tallies = window->findChildren<Ui::RunningWork *>();
            return std::all_of(tallies.begin(), tallies.end(),
                               [](const Ui::RunningWork *tally) { return tally->count() == 0; });
        },
        timeout);
}

bool heard(QSignalSpy &spy, int times, int timeout)
{
    return QTest::qWaitFor([&spy, times] { return spy.count() >= times; }, timeout);
}

bool waitForAnswers(const KorvaneServer &server, const QString &action, int times, int timeout)
{
    return QTest::qWaitFor([&] { return server.answered(action) >= times; }, timeout);
}

} // namespace TestSupport
