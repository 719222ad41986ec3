// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/testsupport/korvaneserver.h"

#include <QImage>
#include <QSignalSpy>
#include <QString>

class QWidget;

namespace TestSupport {

// How long a test waits for the service, a page or a dialog before it fails: generous, for a loaded
// machine and the sanitizer build. A passing test never waits this long.
inline constexpr int longWait = 20000;

// What a person would see of `widget` now: what was posted to its window delivered (polish, layouts),
// the window's animations that end at their end (a spinner's endless turn aside), and the popup menus
// open over it painted where they stand.
[[nodiscard]] QImage settledGrab(QWidget *widget);

// settledGrab saved as a PNG at `path`; false when it cannot be written.
bool saveScreenshot(QWidget *widget, const QString &path);

// settledGrab saved as NAME.png in the folder KORVANE_SCREENSHOT_DIR names, when it is set, for people
// to look at; with `accent`, in the program's theme of that accent first.
void screenshot(QWidget *widget, const QString &name, const QString &accent = {});

// The text the message area of the widget's window shows now, or empty when it shows none.
[[nodiscard]] QString messageShown(QWidget *widget);

// Until all the work the pages of the widget's window started through detach has ended (Ui::RunningWork):
// what a click asked for is then done, and anything it was not to do would have been done by now.
[[nodiscard]] bool waitForWorkToEnd(QWidget *widget, int timeout = longWait);

// Until the spy has heard its signal `times` times in all.
[[nodiscard]] bool heard(QSignalSpy &spy, int times = 1, int timeout = longWait);

// Until the server has answered `times` requests of `action` in all, whatever their status.
[[nodiscard]] bool waitForAnswers(const KorvaneServer &server, const QString &action, int times,
                                  int timeout = longWait);

} // namespace TestSupport
