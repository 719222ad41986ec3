// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "host/hostwindow.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Stands in for the application's view and counts the frames it draws.
class CountingView final : public QWidget
{
public:
    int frames = 0;
    bool windowVisibleAtFirstFrame = true;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (frames++ == 0)
            windowVisibleAtFirstFrame = window()->isVisible();
    }
};

} // namespace

class TestHostWindow : public QObject
{
    Q_OBJECT

private slots:
    void hiddenUntilTheFirstFrame();
};

void TestHostWindow::hiddenUntilTheFirstFrame()
{
    Host::HostWindow window;
    window.resize(1280, 720);
    auto *view = new CountingView;
    window.embedContent(view);
    QSignalSpy drawn(&window, &Host::HostWindow::firstFrameDrawn);
    window.showAfterFirstFrame();
    QVERIFY(!window.isVisible());
    QCOMPARE(view->frames, 0);

    QTRY_VERIFY(window.isVisible());
    QCOMPARE(drawn.size(), 1);
    QVERIFY(view->frames >= 1);
    QVERIFY(!view->windowVisibleAtFirstFrame); // drawn before the window showed
    // The view fills the window.
    QCOMPARE(view->size(), window.size());
    QCOMPARE(window.focusProxy(), view);
}

QTEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
