// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/busybutton.h"
#include "app/ui/busyindicator.h"
#include "app/ui/outlinedfield.h"
#include "app/ui/theme.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a case, and a slot ending in _data fills the table whose rows
// its namesake reads with QFETCH. The cases go from values to pixels: colour lookup, contrast and
// theme contents are compared as numbers, then the animator and real widgets are driven and
// grabbed as images. Palette and style sheet belong to the whole application and outlive a slot,
// so each case that looks at a widget first installs the theme it needs.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void colorFromName_data();
    void colorFromName();
    void luminance_data();
    void luminance();
    void fixedColours();
    void changeIsAnimated();
    void fieldLabelFloats();
    void busyButtonIsAFullStadium_data();
    void busyButtonIsAFullStadium();
    void disabledButtonsLookDisabled_data();
    void disabledButtonsLookDisabled();
    void theKeyboardsPlaceFollowsTheRoundShape();
};

// Besides the four known names, the rows pin the fallback: matching is exact, so another case, a
// leading blank, an unknown name or an empty string gives blue and not an error.
void TestTheme::colorFromName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("accent");
    QTest::addColumn<QColor>("onAccent");
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    QTest::newRow("blue") << u"blue"_s << QColor(0x3B82F6) << white;
    QTest::newRow("red") << u"red"_s << QColor(0xEF4444) << white;
    QTest::newRow("green") << u"green"_s << QColor(0x22C55E) << white;
    // Yellow is the one accent bright enough for black text; its luminance of about 0.64 is above
    // the 0.5 limit in textOn.
    QTest::newRow("yellow") << u"yellow"_s << QColor(0xFACC15) << black;
    QTest::newRow("capital Yellow is blue") << u"Yellow"_s << QColor(0x3B82F6) << white;
    QTest::newRow("purple is blue") << u"purple"_s << QColor(0x3B82F6) << white;
    QTest::newRow("padded name is blue") << u" red"_s << QColor(0x3B82F6) << white;
    QTest::newRow("empty is blue") << QString() << QColor(0x3B82F6) << white;
}

void TestTheme::colorFromName()
{
    QFETCH(QString, name);
    QFETCH(QColor, accent);
    QFETCH(QColor, onAccent);
    const QColor color = Ui::colorFromName(name);
    QCOMPARE(color, accent);
    // An opaque accent matters for the style sheet check below: css() writes the short #rrggbb
    // form, the one accent.name() returns, only at alpha 255.
    QCOMPARE(color.alpha(), 255);
    const Ui::Theme theme = Ui::makeTheme(color);
    QCOMPARE(theme.primary, accent);
    QCOMPARE(theme.onPrimary, onAccent);
    QCOMPARE(theme.palette.color(QPalette::Highlight), accent);
    QCOMPARE(theme.palette.color(QPalette::HighlightedText), onAccent);
    // rgb() leaves the alpha out, so this compares the three channels and the next line checks the
    // transparency on its own.
    QCOMPARE(theme.railIndicator.rgb(), accent.rgb());
    // 0.30 * 255 is 76.5, which qRound takes up to 77.
    QCOMPARE(theme.railIndicator.alpha(), qRound(0.30 * 255));
    QVERIFY(theme.styleSheet.contains(accent.name()));
}

// The greys lie close to both sides of the black or white text switch, and the two accents show
// the rule on real theme colours. For a grey the three weights add up to 1, so its luminance is
// simply the linear value of one channel.
void TestTheme::luminance_data()
{
    QTest::addColumn<QColor>("color");
    QTest::addColumn<double>("luminance");
    QTest::addColumn<QColor>("text");
    QTest::newRow("black") << QColor(Qt::black) << 0.0 << QColor(Qt::white);
    QTest::newRow("white") << QColor(Qt::white) << 1.0 << QColor(Qt::black);
    // sRGB 0.5 grey (188) is just above half the luminance; 186 is just below.
    QTest::newRow("light grey") << QColor(188, 188, 188) << 0.5029 << QColor(Qt::black);
    QTest::newRow("grey") << QColor(186, 186, 186) << 0.4910 << QColor(Qt::white);
    // 10 / 255 is 0.0392, just within the 0.03928 limit of linear(), so it is divided by 12.92 and
    // gives 0.0030. A channel of 11 would already take the power branch.
    QTest::newRow("low channel uses the linear part") << QColor(10, 10, 10) << 0.0030 << QColor(Qt::white);
    QTest::newRow("pure green weighs most") << QColor(0, 255, 0) << 0.7152 << QColor(Qt::black);
    QTest::newRow("yellow accent") << QColor(0xFACC15) << 0.6356 << QColor(Qt::black);
    QTest::newRow("green accent") << QColor(0x22C55E) << 0.4108 << QColor(Qt::white);
}

void TestTheme::luminance()
{
    QFETCH(QColor, color);
    QFETCH(double, luminance);
    QFETCH(QColor, text);
    // The table holds four decimals, so the comparison allows a small difference; on failure the
    // message shows the computed value.
    QVERIFY2(qAbs(Ui::relativeLuminance(color) - luminance) < 0.001,
             qPrintable(QString::number(Ui::relativeLuminance(color))));
    QCOMPARE(Ui::textOn(color), text);
}

// Window, base and text colours do not depend on the accent. Any accent would do for them; red is
// needed only for the border text at the end.
void TestTheme::fixedColours()
{
    const Ui::Theme theme = Ui::makeTheme(Ui::colorFromName(u"red"_s));
    QCOMPARE(theme.palette.color(QPalette::Window), QColor(0x0F1115));
    QCOMPARE(theme.palette.color(QPalette::Base), QColor(0x121212));
    QCOMPARE(theme.palette.color(QPalette::Text), QColor(Qt::white));
    QCOMPARE(Ui::Colors::secondary, QColor(0x03DAC6));
    QCOMPARE(Ui::Colors::error, QColor(0xCF6679));
    // Fields: outlined, radius 8, the accent border in every state.
    QVERIFY(theme.styleSheet.contains(u"border: 1px solid #ef4444; border-radius: 8px"_s));
}

// The first accent is applied at once, the second in steps. The spy records each applied colour,
// so the test can look back at the whole path from blue to yellow.
void TestTheme::changeIsAnimated()
{
    Ui::ThemeAnimator animator;
    QSignalSpy applied(&animator, &Ui::ThemeAnimator::applied);
    const QColor blue = Ui::colorFromName(u"blue"_s);
    const QColor yellow = Ui::colorFromName(u"yellow"_s);

    // Nothing has been applied yet, so setAccent goes straight to apply(): one signal, and the
    // palette is already changed when the call returns.
    animator.setAccent(blue); // the first theme needs no transition
    QCOMPARE(applied.size(), 1);
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), blue);
    QVERIFY(!animator.isAnimating());

    QLineEdit field;
    field.show();
    QElapsedTimer clock;
    // Started before the change, so that the elapsed time checked below covers the whole
    // animation.
    clock.start();
    animator.setAccent(yellow);
    QVERIFY(animator.isAnimating());
    QCOMPARE(animator.targetAccent(), yellow);
    // Two signals would not be enough: the first is the direct blue, and the animation can begin
    // with progress 0, which is blue again. QTRY_VERIFY keeps the event loop running, without
    // which the animation would not advance.
    QTRY_VERIFY(applied.size() > 2); // intermediate colours on the way
    bool sawBetween = false;
    for (const auto &args : applied) {
        const QColor c = args.at(0).value<QColor>();
        // The signal's only argument is the accent just applied; one that is neither end colour
        // proves a mixed step.
        sawBetween = sawBetween || (c != blue && c != yellow);
    }
    QVERIFY(sawBetween);
    QTRY_VERIFY(!animator.isAnimating());
    // The 20 ms of slack keep timer granularity from failing the test.
    QVERIFY(clock.elapsed() >= Ui::ThemeAnimator::durationMs - 20);
    // At progress 1 mix() returns the target's channels exactly, so the end colour can be compared
    // without a tolerance.
    QCOMPARE(animator.currentAccent(), yellow);
    QCOMPARE(QApplication::palette().color(QPalette::Highlight), yellow);
    QVERIFY(qApp->styleSheet().contains(yellow.name()));
}

// The label floats while its field has the focus or holds text. The steps go through the
// combinations: empty without focus, empty with focus, filled without focus, then emptied again
// from code.
void TestTheme::fieldLabelFloats()
{
    Ui::ThemeAnimator animator;
    animator.setAccent(Ui::colorFromName(u"green"_s));
    QWidget form;
    // Created first, so it comes first in the tab order. Without it a field under test could hold
    // the focus from the start and its resting label could not be seen.
    auto *start = new QLineEdit(&form); // takes the first focus
    start->move(0, 160);
    auto *user = new Ui::OutlinedField(u"Username"_s, &form);
    auto *other = new Ui::OutlinedField(u"Password"_s, &form);
    other->move(0, 80);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(user->accessibleName(), u"Username"_s);
    // Room above the border for the floating label.
    QVERIFY(user->sizeHint().height() >= 18 + 36);

    start->setFocus();
    // A focus change may need the event loop, so the test waits for it before it reads the label's
    // state.
    QTRY_VERIFY(start->hasFocus());
    QVERIFY(!user->isLabelFloating()); // empty and not focused: the label rests inside
    user->setFocus();
    QTRY_VERIFY(user->hasFocus());
    QVERIFY(user->isLabelFloating());
    other->setFocus();
    QTRY_VERIFY(!user->isLabelFloating()); // still empty: back inside

    QTest::keyClicks(other, u"secret"_s);
    QVERIFY(other->isLabelFloating());
    user->setFocus();
    QTRY_VERIFY(user->hasFocus());
    QVERIFY(other->isLabelFloating()); // it has text: stays above
    QTest::keyClick(user, Qt::Key_A);
    // The field is emptied while the focus is elsewhere, so the label has to come down because of
    // the text change alone, with no focus event to trigger it.
    other->clear();
    QVERIFY(!other->isLabelFloating());
    QCOMPARE(user->text(), u"a"_s);
}

// One row for each accent that colorFromName can return; the colour name also serves as the row
// name in the test output.
void TestTheme::busyButtonIsAFullStadium_data()
{
    QTest::addColumn<QString>("colour");
    for (const QString &name : {u"blue"_s, u"red"_s, u"green"_s, u"yellow"_s})
        QTest::newRow(qPrintable(name)) << name;
}

// First compares single pixels of the drawn button with the accent, then checks that the busy
// state swaps the label for the spinner and back.
void TestTheme::busyButtonIsAFullStadium()
{
    QFETCH(QString, colour);
    const Ui::Theme theme = Ui::makeTheme(Ui::colorFromName(colour));
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    QWidget window;
    // The sheet paints a widget named frame in the page colour, so the pixels outside the round
    // ends are known to differ from the accent.
    window.setObjectName(u"frame"_s);
    window.resize(360, 80);
    auto *button = new Ui::BusyButton(&window);
    button->setLabel(u"Log in"_s);
    button->setGeometry(20, 16, 320, Ui::BusyButton::fixedHeight);
    // The shape without the ring that shows the keyboard's place, which the only button would get.
    button->setFocusPolicy(Qt::NoFocus);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(button->height(), Ui::BusyButton::fixedHeight);

    // Filled in the accent from its top to its bottom edge in the middle, round at the ends.
    // Grabbed with the window around it: the corners show what lies behind the button.
    const QImage image = window.grab(button->geometry()).toImage();
    const int middle = image.width() / 2;
    const int last = image.height() - 1;
    // One pixel in from the edge, so that smoothing on the outermost row cannot change the result.
    QCOMPARE(image.pixelColor(middle, 1).rgb(), theme.primary.rgb());
    QCOMPARE(image.pixelColor(middle, last - 1).rgb(), theme.primary.rgb());
    // With a radius of 24 the corner circle has its centre at (24, 24), about 32 pixels from this
    // point. The point (3, 12) checked next is 24.2 pixels from that centre, but with the sheet's
    // usual radius of 18 it would be only 16.2 from (18, 18) and so be filled.
    QVERIFY(image.pixelColor(1, 1).rgb() != theme.primary.rgb());
    // Half the height as radius: this point lies outside a 24-pixel corner, inside a smaller one.
    QVERIFY(image.pixelColor(3, 12).rgb() != theme.primary.rgb());
    QVERIFY(image.pixelColor(image.width() - 2, last - 1).rgb() != theme.primary.rgb());
    // Halfway down, the round end reaches its furthest point to the left, so the fill starts
    // almost at the edge.
    QCOMPARE(image.pixelColor(2, image.height() / 2).rgb(), theme.primary.rgb());

    QCOMPARE(button->text(), u"Log in"_s);
    QVERIFY(!button->spinner()->isVisible());
    button->setBusy(true);
    QVERIFY(!button->isEnabled());
    QVERIFY(button->text().isEmpty());
    QVERIFY(button->spinner()->isVisible());
    button->setLabel(u"Start"_s); // a change of language while busy keeps the spinner
    QVERIFY(button->text().isEmpty());
    // The label set during the busy state was kept aside and appears now, in place of the one from
    // before.
    button->setBusy(false);
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), u"Start"_s);
    QVERIFY(!button->spinner()->isVisible());
    // The sheet is application-wide and would otherwise stay in force for the slots that follow.
    qApp->setStyleSheet(QString());
}

// Both variants have a transparent background, so the accent shows only in the border or the text,
// and that is what the disabled state has to take away.
void TestTheme::disabledButtonsLookDisabled_data()
{
    QTest::addColumn<QString>("variant");
    QTest::newRow("outlined") << u"outlined"_s;
    QTest::newRow("text") << u"text"_s;
}

// Whether any pixel of the button is near the accent: its text, or an outlined button's border.
static bool showsAccent(QWidget *button, const QColor &accent)
{
    const QImage image = button->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Sums the differences of the three channels, which lets slightly blended edge pixels
            // count. The disabled border #3A3E47 differs from the green accent by 24 + 135 + 23 =
            // 182, far beyond the limit of 40.
            if (qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) +
                    qAbs(c.blue() - accent.blue()) <
                40)
                return true;
        }
    return false;
}

// A disabled Clear or Upload button must not be drawn like one that takes a click.
void TestTheme::disabledButtonsLookDisabled()
{
    QFETCH(QString, variant);
    const Ui::Theme theme = Ui::makeTheme(Ui::colorFromName(u"green"_s));
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    QWidget window;
    window.resize(300, 80);
    auto *button = new QPushButton(u"Clear"_s, &window);
    // Without this the only button could take the focus, and the accent ring of the focus rule
    // would be found in place of the variant's own colours.
    button->setFocusPolicy(Qt::NoFocus);
    // The temporary byte array lives until the end of this statement, which is enough because
    // setButtonVariant copies the characters into a QString.
    Ui::setButtonVariant(button, variant.toLatin1().constData());
    button->setGeometry(20, 16, 160, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The enabled state is checked first; otherwise the test after disabling would also pass if
    // the accent were never drawn at all.
    QVERIFY(showsAccent(button, theme.primary));
    button->setEnabled(false);
    QVERIFY(!showsAccent(button, theme.primary));
}

// The focused button shows a thicker ring along its own rounded edge, the same size as without it,
// and no rectangle inside.
void TestTheme::theKeyboardsPlaceFollowsTheRoundShape()
{
    const Ui::Theme theme = Ui::makeTheme(Ui::colorFromName(u"blue"_s));
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
    QWidget window;
    window.resize(400, 80);
    auto *plain = new QPushButton(u"Refresh"_s, &window);
    auto *focused = new QPushButton(u"Refresh"_s, &window);
    // Both buttons get the same text, variant and focus policy, so the focus is the only thing
    // that can make their images differ.
    for (QPushButton *button : {plain, focused}) {
        Ui::setButtonVariant(button, "outlined");
        button->setFocusPolicy(Qt::StrongFocus);
    }
    plain->move(20, 16);
    focused->move(200, 16);
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only in the active window, so this wait has to come before
    // setFocus is checked.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    focused->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(focused->hasFocus());
    // The focus rule takes from the padding what it adds to the border: 1 + 8 and 2 + 7 are both 9
    // pixels down, 1 + 20 and 2 + 19 both 21 across.
    QCOMPARE(focused->sizeHint(), plain->sizeHint());
    const QImage without = plain->grab().toImage();
    const QImage with = focused->grab().toImage();
    // The top edge is straight here, away from the round corners, so row numbers measure the
    // border's thickness.
    const int middle = with.width() / 2;
    const auto isAccent = [&theme](QColor c) {
        return qAbs(c.red() - theme.primary.red()) + qAbs(c.green() - theme.primary.green()) +
                   qAbs(c.blue() - theme.primary.blue()) <
               40;
    };
    // Accent in rows 0 and 1 means a ring two pixels thick; the plain button's border ends after
    // row 0.
    QVERIFY(isAccent(with.pixelColor(middle, 0)) && isAccent(with.pixelColor(middle, 1)));
    QVERIFY(!isAccent(without.pixelColor(middle, 1)));
    // Inside the ring, from the left edge to the text, it looks as without the focus.
    for (int x = 3; x < 12; ++x)
        QCOMPARE(with.pixelColor(x, with.height() / 2), without.pixelColor(x, without.height() / 2));
}

// Supplies main() with the application object that the palette, the style sheet and the widgets
// need. The moc output is included below because a class with Q_OBJECT is defined in this source
// file.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
