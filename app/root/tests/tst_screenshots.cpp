// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Renders every view of the frame in both languages and all four accent colours into PNG files in
// the build folder (screenshots/), so anyone can look at the screens after a build.
#include "app/core/apptexts.h"
#include "app/core/settings.h"
#include "app/root/mainview.h"
#include "app/root/navigationrail.h"
#include "app/root/tests/shelltestenv.h"
#include "app/testsupport/taskwait.h"
#include "app/testsupport/uitest.h"
#include "app/ui/busyindicator.h"
#include "app/ui/dialogs.h"
#include "app/ui/interaction.h"
#include "app/ui/materialicons.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRawFont>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using View = Root::BrenuApp::View;

// One case checks that the bundled fonts and images really load, the other walks a single window
// through its views once per language and accent. The states are mostly set by hand on the
// window's state object, so no server is needed.
class TestScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void bundledResources();
    void everyView_data();
    void everyView();
};

void TestScreenshots::bundledResources()
{
    QVERIFY(QFile::exists(u":/korvane/MaterialIcons-Regular.ttf"_s));
    // The pixmap is null if the image could not be loaded or decoded, which a check for the file's
    // existence would not reveal.
    QVERIFY(!Ui::logoPixmap(28).isNull());
    // The theme's check marks and drop-down arrow need the SVG image plugin at run time.
    for (const QString &icon : {u"check-white"_s, u"check-black"_s, u"arrow-down"_s})
        QVERIFY2(!QImage(u":/korvane/"_s + icon + u".svg"_s).isNull(), qPrintable(icon));
    QCOMPARE(Ui::logoPixmap(120).width(), 120);
    // QRawFont resolves to the font actually used. If the bundled one were not registered, Qt
    // would quietly substitute another family, and the name below would show it.
    const QRawFont icons = QRawFont::fromFont(Ui::materialIconFont(24));
    QCOMPARE(icons.familyName(), u"Material Icons"_s);
    // The icons are ligatures: one glyph for the whole name, not one per letter.
    for (const QString &name :
         {u"calculate"_s, u"restaurant_menu"_s, u"folder_open"_s, u"settings"_s, u"add_to_queue"_s, u"key"_s,
          u"logout"_s, u"person_add"_s, u"admin_panel_settings"_s, u"person"_s, u"delete"_s,
          u"check_circle"_s, u"error"_s, u"upload"_s, u"close"_s}) {
        // Glyph runs exist only after a line has been laid out between beginLayout() and
        // endLayout(), so the three calls must stay in this order.
        QTextLayout layout(name, Ui::materialIconFont(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const auto runs = layout.glyphRuns();
        // A single run means that no second font had to help out. With the ligature, "delete" is
        // then one glyph; without it, the run would hold six.
        QCOMPARE(runs.size(), 1);
        QVERIFY2(runs.first().glyphIndexes().size() == 1, qPrintable(name));
    }
}

void TestScreenshots::everyView_data()
{
    QTest::addColumn<bool>("russian");
    QTest::addColumn<QString>("color");
    // Two languages by four colours give eight rows, named like "ru-blue".
    for (const bool russian : {false, true}) {
        for (const QString &color : {u"blue"_s, u"red"_s, u"green"_s, u"yellow"_s})
            QTest::addRow("%s-%s", russian ? "ru" : "en", qPrintable(color)) << russian << color;
    }
}

void TestScreenshots::everyView()
{
    QFETCH(bool, russian);
    QFETCH(QString, color);
    const QString folder = QStringLiteral(KORVANE_SCREENSHOT_DIR);
    QVERIFY(QDir().mkpath(folder));
    // The suffix keeps the rows from overwriting one another: the login page of the Russian blue
    // row becomes "login-ru-blue.png".
    const QString suffix = (russian ? u"ru-"_s : u"en-"_s) + color + u".png"_s;
    // A failed check inside the lambda returns from the lambda alone; the case is marked as failed
    // but goes on to the next picture.
    const auto save = [&](QWidget &widget, const QString &name) {
        // The pages' requests (to a port where nothing listens) have ended.
        QVERIFY(TestSupport::waitForWorkToEnd(&widget));
        const QString path = folder + u'/' + name + u'-' + suffix;
        QVERIFY2(TestSupport::saveScreenshot(&widget, path), qPrintable(path));
    };

    RootTest::Fixture fixture;
    Core::Settings settings;
    settings.isRussian = russian;
    settings.color = color;
    settings.username = u"manager"_s;
    // Saved before the window is built, so it starts in this language and colour. No token is set,
    // so it opens on the login page.
    TestSupport::runTask(Core::saveSettings(settings, *fixture.tokens));

    Root::BrenuApp app(fixture.environment());
    app.resize(1280, 720);
    app.show();
    QTRY_COMPARE(app.view(), View::Login);
    // The accent colour fades in. A picture taken during the fade would show a colour between two
    // themes.
    QTRY_VERIFY(!app.themeAnimator()->isAnimating());
    // The focused field's label floats up first.
    QTRY_VERIFY(qobject_cast<Ui::OutlinedField *>(QApplication::focusWidget()) &&
                qobject_cast<Ui::OutlinedField *>(QApplication::focusWidget())->isLabelFloating());
    save(app, u"login"_s);
    // A small window: the column stays whole and the page scrolls.
    app.resize(640, 480);
    save(app, u"narrow-login"_s);
    app.resize(1280, 720);

    auto &state = app.state();
    // The flag is set directly and render() called by hand, which shows the checking view without
    // running a check that could end before the picture is taken.
    state.checking = true;
    app.render();
    save(app, u"checking"_s);
    state.checking = false;
    state.updateRequired = true;
    app.render();
    save(app, u"update-required"_s);
    // Must be cleared before the login below, because the update screen takes precedence over the
    // main view even with a token.
    state.updateRequired = false;

    // The same steps as after a real login: first the token, then loggedIn(), which builds the
    // main view. The token is made up, so the pages show what they look like without a service.
    state.settings.token = u"tok"_s;
    state.loggedIn();
    QCOMPARE(app.view(), View::Main);
    // Indexed by Ui::pageIndex(), so the names must stay in the order of the pages; otherwise the
    // pictures would get the wrong names.
    const char *pageNames[] = {"calculation", "menu", "files", "settings"};
    for (const Ui::Page page : Ui::allPages) {
        const auto index = Ui::pageIndex(page);
        QTest::mouseClick(app.mainView()->rail()->destination(static_cast<int>(index)), Qt::LeftButton);
        QTRY_COMPARE(state.page, page);
        save(app, u"main-"_s + QLatin1String(pageNames[index]));
    }
    QTest::mouseClick(app.mainView()->rail()->destination(0), Qt::LeftButton);
    QTRY_COMPARE(state.page, Ui::Page::Calculation);
    app.resize(720, 480);
    save(app, u"narrow-main-calculation"_s);
    app.resize(1280, 720);

    // The unsaved-Menu question and a red message over the frame.
    QTest::mouseClick(app.mainView()->rail()->destination(1), Qt::LeftButton);
    QTRY_COMPARE(state.page, Ui::Page::Menu);
    // The question is asked only when the Menu page is left with unsaved edits, so the Menu has to
    // be the current page and marked dirty before the next click.
    state.setMenuDirty(true);
    QTest::mouseClick(app.mainView()->rail()->destination(2), Qt::LeftButton);
    QTRY_VERIFY(Ui::ModalDialog::current(&app) && Ui::ModalDialog::current(&app)->isVisible());
    save(app, u"question"_s);
    // Rejecting keeps the Menu page. The wait after it makes sure the dialog is gone, so it does
    // not cover the message in the next picture.
    Ui::ModalDialog::current(&app)->reject();
    QTRY_VERIFY(!Ui::ModalDialog::current(&app));
    Ui::showError(app.mainView()->currentPage(), state.texts().errors.value(u"no_connection"_s));
    save(app, u"message"_s);

    // The theme's controls side by side, in this accent.
    const Core::AppTexts &t = state.texts();
    // A window of its own on the stack. The controls are its children and go with it, so none of
    // them is deleted by hand.
    QWidget gallery;
    gallery.setObjectName(u"frame"_s);
    // A plain QWidget does not paint a style sheet background unless this attribute is set.
    gallery.setAttribute(Qt::WA_StyledBackground);
    gallery.resize(900, 560);
    auto *grid = new QGridLayout(&gallery);
    grid->setContentsMargins(32, 24, 32, 24);
    grid->setHorizontalSpacing(24);
    // Four fields for four states: empty, filled, focused and disabled. The label sits differently
    // depending on text and focus.
    auto *empty = new Ui::OutlinedField(t.username, &gallery);
    auto *filled = new Ui::OutlinedField(t.password, &gallery);
    filled->setText(u"manager"_s);
    auto *focused = new Ui::OutlinedField(t.newName, &gallery);
    auto *disabled = new Ui::OutlinedField(t.currentPassword, &gallery);
    disabled->setEnabled(false);
    grid->addWidget(empty, 0, 0);
    grid->addWidget(filled, 0, 1);
    grid->addWidget(focused, 1, 0);
    grid->addWidget(disabled, 1, 1);
    auto *combo = new QComboBox(&gallery);
    combo->addItems({t.blue, t.red, t.green, t.yellow});
    grid->addWidget(combo, 2, 0);
    auto *check = new QCheckBox(t.admin, &gallery);
    check->setChecked(true);
    grid->addWidget(check, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Has no variant set, so it shows the default look next to the outlined, text, danger and
    // disabled buttons.
    auto *filledButton = new QPushButton(t.save, &gallery);
    auto *outlined = new QPushButton(t.browse, &gallery);
    Ui::setButtonVariant(outlined, "outlined");
    auto *text = new QPushButton(t.cancel, &gallery);
    Ui::setButtonVariant(text, "text");
    auto *danger = new QPushButton(t.delete_, &gallery);
    Ui::setButtonVariant(danger, "danger");
    auto *off = new QPushButton(t.start, &gallery);
    off->setEnabled(false);
    for (auto *button : {filledButton, outlined, text, danger, off})
        buttons->addWidget(button);
    buttons->addWidget(new Ui::BusyIndicator(28, 3, &gallery));
    buttons->addStretch();
    // The row of buttons spans both columns. Adding it here also gives the layout, created without
    // a parent, its owner.
    grid->addLayout(buttons, 3, 0, 1, 2);
    auto *tabs = new QTabBar(&gallery);
    tabs->addTab(t.akt);
    tabs->addTab(t.leftover);
    tabs->addTab(t.reports);
    grid->addWidget(tabs, 4, 0);
    auto *progress = new QProgressBar(&gallery);
    progress->setValue(60);
    progress->setTextVisible(false);
    grid->addWidget(progress, 4, 1);
    auto *table = new QTableWidget(3, 3, &gallery);
    table->setHorizontalHeaderLabels({t.product, t.startAmount, t.endAmount});
    table->setItem(0, 0, new QTableWidgetItem(u"Молоко"_s));
    table->setItem(0, 1, new QTableWidgetItem(u"12,5"_s));
    // Selects the second row, which has no items, so the selection colour is seen apart from the
    // row with text.
    table->selectRow(1);
    table->horizontalHeader()->setStretchLastSection(true);
    grid->addWidget(table, 5, 0, 1, 2);
    gallery.show();
    // Focus is given after show(), and the wait covers both the focus and the label's movement, so
    // the picture does not catch the label halfway.
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus() && focused->isLabelFloating());
    save(gallery, u"theme"_s);
}

// The pages' own requests (to a port where nothing listens) end in a moment; let them finish
// before the next case, so nothing of one case is still running in the next.
void TestScreenshots::cleanup()
{
    QTest::qWait(100);
}

QTEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
