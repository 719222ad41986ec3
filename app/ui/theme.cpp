// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/theme.h"

#include "app/ui/materialicons.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVariantAnimation>
#include <QWidget>

#include <cmath>

namespace Ui {
namespace {

// Turns a colour into style sheet text. An opaque one becomes #rrggbb in lower case; any other
// becomes rgba() with the alpha as a fraction, so blue at 0.16 gives rgba(59, 130, 246, 0.160).
QString css(const QColor &color)
{
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    // QString::number ignores the user's locale, so the alpha has a decimal point even where a
    // comma is usual; a comma would read as one more argument.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// Undoes the sRGB gamma for one channel in the range 0 to 1: a straight line near black, a power
// curve above it. 188 / 255 is 0.737 and becomes about 0.503, which is why a grey well above 128
// has only half the luminance.
double linear(double channel)
{
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// Takes the colour by value, so the caller's colour keeps its own alpha.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// Only the highlight, the text on it and links follow the accent; the other roles are fixed dark
// colours. It covers what is painted from the palette and not from the style sheet.
QPalette darkPalette(const QColor &accent, const QColor &onAccent)
{
    QPalette p;
    const QColor white(Qt::white);
    const QColor disabledText = Colors::disabledText;
    p.setColor(QPalette::Window, Colors::page);
    p.setColor(QPalette::WindowText, white);
    p.setColor(QPalette::Base, Colors::surface);
    p.setColor(QPalette::AlternateBase, QColor(0x1A, 0x1D, 0x23));
    p.setColor(QPalette::Text, white);
    p.setColor(QPalette::PlaceholderText, Colors::muted);
    p.setColor(QPalette::Button, QColor(0x1E, 0x21, 0x28));
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::BrightText, Colors::error);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, onAccent);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::ToolTipBase, QColor(0x2A, 0x2D, 0x34));
    p.setColor(QPalette::ToolTipText, white);
    p.setColor(QPalette::Light, QColor(0x2A, 0x2D, 0x34));
    p.setColor(QPalette::Midlight, QColor(0x22, 0x25, 0x2C));
    p.setColor(QPalette::Mid, QColor(0x1A, 0x1D, 0x23));
    p.setColor(QPalette::Dark, QColor(0x0A, 0x0B, 0x0E));
    p.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group sets the role for all groups, so the disabled text has to come
    // after the white above or it would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// Outlined fields with radius 8 and an accent border in every state; filled buttons in the accent.
QString styleSheetFor(const QColor &accent, const QColor &onAccent, const QColor &indicator)
{
    // Text forms of the values used in the sheet. The soft tint is the accent at 16 percent, so
    // that whatever lies behind a hovered or selected item still shows through.
    const QString a = css(accent);
    const QString on = css(onAccent);
    const QString soft = css(withAlpha(accent, 0.16));
    // The percent names are filled in below. Between rules of equal weight the later one wins, so
    // order matters: the general :focus rule for buttons stands after the variants to override
    // their borders. Sizes are tied together too. A plain button is 20 + 2 * 8 = 36 high with
    // radius 18, a large one 32 + 16 = 48 with radius 24, and each focus rule for buttons reduces
    // the padding by the width it adds to the border.
    QString sheet = QStringLiteral(R"(
QWidget { color: #FFFFFF; }
QMainWindow, #frame, #frameBody, #titleBar, #navigationRail, QStackedWidget, QScrollArea, QScrollArea > QWidget > QWidget { background: %page; }
#titleBar { border-bottom: 1px solid %accent; }
#railDivider { background: %accent; min-width: 1px; max-width: 1px; }
#productName { font-size: 17px; font-weight: 600; }
#versionText { color: %muted; font-size: 13px; }
QLabel[textRole="heading"] { font-size: 18px; font-weight: 600; }
QLabel[textRole="muted"] { color: %muted; }
QLabel[textRole="caption"] { color: %muted; font-size: 12px; }
QFrame[surface="card"] { background: #15171C; border: 1px solid %outline; border-radius: 12px; }
QToolTip { background: #2A2D34; color: #FFFFFF; border: 1px solid #3A3E47; padding: 4px 8px; }
QLineEdit, QPlainTextEdit, QTextEdit, QComboBox, QSpinBox, QDoubleSpinBox, QDateEdit {
    background: transparent; border: 1px solid %accent; border-radius: 8px; padding: 8px 10px;
    selection-background-color: %accent; selection-color: %on; min-height: 22px;
}
QLineEdit[outlined="true"] { margin-top: 18px; padding: 9px 12px; }
QLineEdit:disabled, QComboBox:disabled { border-color: #3A3E47; color: %disabledText; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox::down-arrow { image: url(:/korvane/arrow-down.svg); width: 12px; height: 12px; }
QCheckBox { spacing: 10px; }
QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %muted; border-radius: 4px; background: transparent; }
QCheckBox::indicator:checked { background: %accent; border-color: %accent; image: url(:/korvane/check-%onName.svg); }
QCheckBox::indicator:disabled { border-color: #3A3E47; }
QComboBox QAbstractItemView { background: #1A1D23; border: 1px solid %accent; selection-background-color: %soft; }
QPushButton {
    background: %accent; color: %on; border: none; border-radius: 18px; padding: 8px 20px; min-height: 20px;
    font-weight: 600;
}
QPushButton:hover { background: %accentHover; }
QPushButton[large="true"] { min-height: 32px; max-height: 32px; border-radius: 24px; font-size: 15px; }
QPushButton:disabled { background: #2A2D34; color: %disabledText; }
QPushButton[variant="outlined"] { background: transparent; color: #FFFFFF; border: 1px solid %accent; }
QPushButton[variant="outlined"]:hover, QPushButton[variant="text"]:hover { background: %soft; }
QPushButton[variant="text"] { background: transparent; color: %accent; border: none; }
QPushButton[variant="danger"] { background: %danger; color: #FFFFFF; }
/* after the variants, which would otherwise paint a disabled button as an enabled one */
QPushButton[variant="outlined"]:disabled { background: transparent; color: %disabledText; border-color: #3A3E47; }
QPushButton[variant="text"]:disabled { background: transparent; color: %disabledText; }
/* the keyboard's place follows the round shape; the same size as without it */
QPushButton:focus { outline: none; border: 2px solid rgba(255, 255, 255, 0.85); padding: 6px 18px; }
QPushButton[variant="outlined"]:focus { border: 2px solid %accent; padding: 7px 19px; }
QPushButton[variant="text"]:focus { border: 2px solid %accent; padding: 6px 18px; }
QToolButton { background: transparent; border: none; border-radius: 18px; padding: 6px; }
QToolButton:hover { background: rgba(255, 255, 255, 0.08); }
QToolButton:pressed { background: %soft; }
QToolButton:focus { outline: none; border: 2px solid %accent; padding: 4px; }
QToolButton:disabled { color: %disabledText; }
QProgressBar { background: #22252C; border: none; border-radius: 2px; max-height: 4px; text-align: center; }
QProgressBar::chunk { background: %accent; border-radius: 2px; }
QTabBar::tab { background: transparent; color: %greyText; padding: 10px 18px; border: none; border-bottom: 2px solid transparent; }
QTabBar::tab:selected { color: %accent; border-bottom: 2px solid %accent; }
QTableView, QListView, QTreeView { background: %surface; gridline-color: #2A2D34; border: 1px solid #22252C;
    selection-background-color: %soft; selection-color: #FFFFFF; }
QHeaderView::section { background: #1A1D23; color: %greyText; border: none; border-right: 1px solid #2A2D34;
    border-bottom: 1px solid #2A2D34; padding: 6px; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle { background: #3A3E47; border-radius: 5px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QDialog { background: #1A1D23; }
#railDestination { background: transparent; border: none; }
#railIndicator { background: transparent; border-radius: 16px; }
#railIndicator[selected="true"] { background: %indicator; }
#railIcon { font-family: "Material Icons"; font-size: 24px; }
#railLabel { font-size: 12px; color: %greyText; }
#railLabel[selected="true"] { color: #FFFFFF; font-weight: 600; }
QLabel[textRole="fieldLabel"] { color: %greyText; font-size: 12px; margin-left: 4px; }
QLabel[textRole="error"] { color: %statusError; }
QLabel[textRole="info"] { color: %statusInfo; }
#dialogCard { background: %dialogCard; border: 1px solid %outline; border-radius: 16px; }
#askYesNoQuestion { font-size: 15px; }
#messageArea { border-radius: 6px; }
#messageArea[kind="error"] { background: %snackbarError; }
#messageArea[kind="info"] { background: %infoMessage; }
#messageText { font-size: 14px; }
#messageArea[kind="error"] #messageText { color: #FFFFFF; }
#messageArea[kind="info"] #messageText { color: %infoMessageText; }
#loginError { color: %errorLine; font-size: 14px; margin-top: 6px; }
#updateTitle { font-size: 22px; font-weight: 600; }
#updateMessage { font-size: 16px; }
#updateError { color: %errorLine; font-size: 14px; margin-top: 16px; }
#resultFrame, #shortageChartFrame { border: 1px solid %outline; border-radius: 12px; background: %surface; }
#shortageChartTitle { color: %greyText; font-size: 13px; }
#valueTotalsLine { font-size: 14px; }
#resultTable { border: none; background: transparent; }
#resultTable QHeaderView::up-arrow, #resultTable QHeaderView::down-arrow { subcontrol-origin: padding;
    subcontrol-position: top center; top: 1px; width: 8px; height: 6px; }
#notInMenuLine { margin-top: 4px; }
#findingsSection { border: 1px solid %outline; border-radius: 12px; }
#findingsTitle { color: %notice; }
#findingsList { color: %greyText; }
#messageLine { font-size: 14px; }
#noMenuText { color: %statusError; font-size: 16px; }
#conflictQuestion { font-size: 15px; }
#editorFailureText { color: %statusError; font-size: 15px; }
#editorGridFrame { border: 1px solid #2A2D34; border-radius: 12px; }
/* the padding keeps typed text where the grid paints it: 10 px less the border */
QLineEdit#cellField { border: 2px solid %accent; border-radius: 0; padding: 0 8px; margin: 0; min-height: 0;
    background: %surface; }
#noFilesYet { color: %muted; font-size: 15px; }
#fileListFrame { border: 1px solid %outline; border-radius: 12px; background: %listCard; }
#fileListFrame #fileName { font-size: 15px; color: #FFFFFF; }
#fileListFrame #fileModified, #fileListFrame #fileOpenBy { font-size: 13px; color: %muted; }
#fileListFrame #fileIcon { color: %greyText; }
#fileListFrame #fileIcon[held="true"] { color: %missing; }
#fileListFrame #deleteButton { color: %errorLine; }
/* the month arrow is drawn by the icon font; the style's own indicator would be a second one */
#otherMonthButton::menu-indicator { image: none; width: 0; }
#otherMonthMenu, #gridMenu { background: %dialogCard; border: 1px solid %outline; border-radius: 8px; padding: 6px 0; }
#otherMonthMenu::item, #gridMenu::item { color: #FFFFFF; padding: 9px 24px; font-size: 14px; }
#otherMonthMenu::item:selected, #gridMenu::item:selected { background: rgba(255, 255, 255, 0.08); }
#gridMenu::separator { height: 1px; background: %outline; margin: 6px 0; }
#versionHeading { font-size: 18px; font-weight: 600; }
#versionTitle { font-size: 15px; color: #FFFFFF; }
#versionLine, #versionEmpty { font-size: 13px; color: %muted; }
#versionBadge { font-size: 12px; color: %secondary; border: 1px solid %secondary; border-radius: 10px;
    padding: 2px 8px; }
/* the frame is the scroll area's, so that a list that scrolls keeps its round corners */
#versionScroll { border: 1px solid %outline; border-radius: 12px; background: %listCard; }
#versionScroll > QWidget, #versionRows { background: transparent; border: none; }
#versionScroll QScrollBar:vertical { margin: 10px 2px 10px 0; }
#versionRow { border-top: 1px solid %outline; }
#versionRow[first="true"] { border-top: none; }
)");
    // The longer name has to be replaced first. replace() knows no word ends, so %accent would
    // also match here and leave text like #3b82f6Hover. The same holds for %onName before %on and
    // %infoMessageText before %infoMessage; check a new name against the existing ones for a
    // shared beginning. lighter(112) raises the brightness by 12 percent.
    sheet.replace(QStringLiteral("%accentHover"), css(accent.lighter(112)));
    sheet.replace(QStringLiteral("%accent"), a);
    // Chooses the tick image by name, since an image file cannot take its colour from the sheet.
    // The yellow accent gets check-black.svg, the other three check-white.svg.
    sheet.replace(QStringLiteral("%onName"),
                  onAccent == QColor(Qt::black) ? QStringLiteral("black") : QStringLiteral("white"));
    sheet.replace(QStringLiteral("%on"), on);
    sheet.replace(QStringLiteral("%soft"), soft);
    // The indicator keeps its transparency, so css() writes it as rgba() and the rail's background
    // shows through.
    sheet.replace(QStringLiteral("%indicator"), css(indicator));
    // From here on the values are fixed colours, the same for every accent. A name used in the
    // sheet without a line here would stay in the text as it is and spoil its rule.
    sheet.replace(QStringLiteral("%page"), css(Colors::page));
    sheet.replace(QStringLiteral("%surface"), css(Colors::surface));
    sheet.replace(QStringLiteral("%muted"), css(Colors::muted));
    sheet.replace(QStringLiteral("%greyText"), css(Colors::softText));
    sheet.replace(QStringLiteral("%danger"), css(Colors::danger));
    sheet.replace(QStringLiteral("%outline"), css(Colors::outline));
    sheet.replace(QStringLiteral("%dialogCard"), css(Colors::dialogCard));
    sheet.replace(QStringLiteral("%notice"), css(Colors::notice));
    sheet.replace(QStringLiteral("%statusError"), css(Colors::statusError));
    sheet.replace(QStringLiteral("%statusInfo"), css(Colors::statusInfo));
    sheet.replace(QStringLiteral("%snackbarError"), css(Colors::snackbarError));
    // Before %infoMessage, which is the beginning of this name.
    sheet.replace(QStringLiteral("%infoMessageText"), css(Colors::infoMessageText));
    sheet.replace(QStringLiteral("%infoMessage"), css(Colors::infoMessage));
    sheet.replace(QStringLiteral("%errorLine"), css(Colors::errorLine));
    sheet.replace(QStringLiteral("%disabledText"), css(Colors::disabledText));
    sheet.replace(QStringLiteral("%listCard"), css(Colors::listCard));
    sheet.replace(QStringLiteral("%missing"), css(Colors::missing));
    sheet.replace(QStringLiteral("%secondary"), css(Colors::secondary));
    return sheet;
}

// Moves each channel the fraction t of the way: 0 gives exactly the first colour, 1 exactly the
// second. Halfway from blue to yellow, red is 59 + 191 * 0.5 = 154.5, rounded to 155. The alpha is
// not carried over; the result is opaque. t has to stay within 0 and 1, or a channel could leave
// its range.
QColor mix(const QColor &from, const QColor &to, double t)
{
    const auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
                  channel(from.blue(), to.blue()));
}

} // namespace

// The comparison is exact, with no trimming and no folding of case. There is no error result: a
// caller gets a valid, opaque colour for any name.
QColor colorFromName(const QString &name)
{
    if (name == QLatin1String("red"))
        return QColor(0xEF, 0x44, 0x44);
    if (name == QLatin1String("green"))
        return QColor(0x22, 0xC5, 0x5E);
    if (name == QLatin1String("yellow"))
        return QColor(0xFA, 0xCC, 0x15);
    // Blue has no test of its own; it is the answer for "blue" as well as for an empty or unknown
    // name.
    return QColor(0x3B, 0x82, 0xF6);
}

// Weighs the linear channels by how bright each looks to the eye. The weights add up to 1, so
// black gives 0 and white 1; the alpha has no part in it.
double relativeLuminance(const QColor &color)
{
    // A colour may be stored as HSV or in another model, so it is converted before its channels
    // are read.
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Picks the text colour for a filled area. The limit itself still gives white: the green accent at
// 0.41 gets white text, yellow at 0.64 black.
QColor textOn(const QColor &background)
{
    return relativeLuminance(background) > 0.5 ? QColor(Qt::black) : QColor(Qt::white);
}

// Builds the theme as plain values and changes nothing in the application, so it can be called
// just to look at the result; applyTheme puts it into force.
Theme makeTheme(const QColor &accent)
{
    Theme theme;
    theme.primary = accent;
    // Set before the palette and the sheet, which both take it, so that the text on the accent is
    // the same in each.
    theme.onPrimary = textOn(accent);
    theme.railIndicator = withAlpha(accent, 0.30);
    theme.palette = darkPalette(accent, theme.onPrimary);
    theme.styleSheet = styleSheetFor(accent, theme.onPrimary, theme.railIndicator);
    return theme;
}

// Replaces the palette and the style sheet of the whole application, so a QApplication has to
// exist. During an accent change this runs for every step and builds the complete sheet again;
// work added here is repeated just as often.
void applyTheme(const QColor &accent)
{
    const Theme theme = makeTheme(accent);
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}

// The variant is a dynamic property that the sheet's attribute selectors look for: outlined, text
// or danger. Another value matches none of them and leaves the usual filled look.
void setButtonVariant(QWidget *button, const char *variant)
{
    button->setProperty("variant", QString::fromLatin1(variant));
    // Changing a property does not make the style match its rules again. Unpolish and polish force
    // that; without them a button already styled would keep its former look.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

// The parent owns the button, which comes back without text or connections. With an empty icon
// name it has no icon and keeps the default icon size.
QPushButton *makeOutlinedButton(QWidget *parent, const QString &objectName, const QString &icon,
                                int iconPixels)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    setButtonVariant(button, "outlined");
    button->setCursor(Qt::PointingHandCursor);
    if (!icon.isEmpty()) {
        // White matches the text of an outlined button, which is white for every accent, so the
        // icon need not be drawn again when the accent changes. Drawing and icon size both come
        // from iconPixels and have to be changed together.
        button->setIcon(materialButtonIcon(icon, iconPixels, Qt::white));
        button->setIconSize(buttonIconSize(iconPixels));
    }
    return button;
}

// Works like setButtonVariant, for the label rules: heading, muted, caption, fieldLabel, error and
// info. The widget has to be a QLabel, as the rules name that type.
void setTextRole(QWidget *label, const char *role)
{
    label->setProperty("textRole", QString::fromLatin1(role));
    label->style()->unpolish(label);
    label->style()->polish(label);
}

// For a property that also decides how the children look. The sheet colours #messageText by the
// kind of the #messageArea around it, so restyling the outer widget alone would leave the text in
// its former colour. Set the property before the call.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    // findChildren searches all levels by default, so nested widgets are restyled too, not only
    // direct children.
    for (QWidget *child : widget->findChildren<QWidget *>()) {
        child->style()->unpolish(child);
        child->style()->polish(child);
    }
}

// The sheet has a rule for the value card, and it applies to a QFrame or a class derived from it.
void setSurface(QWidget *frame, const char *surface)
{
    frame->setProperty("surface", QString::fromLatin1(surface));
    frame->style()->unpolish(frame);
    frame->style()->polish(frame);
}

void makePasswordField(QLineEdit *field)
{
    field->setEchoMode(QLineEdit::Password);
    // The echo mode hides the text on the screen only. The hints ask an input method, such as an
    // on-screen keyboard, not to store or predict what is typed and not to start with a capital.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                               Qt::ImhNoAutoUppercase);
    // Only the mask character: borders, padding and colours still come from the theme.
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
}

// The animation is a child of this object and is deleted with it. It runs over a plain progress
// number, and each new value is turned into a colour and applied to the whole application.
ThemeAnimator::ThemeAnimator(QObject *parent) : QObject(parent), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    // Both end colours are read from the members at each step and not copied into the lambda, so
    // the one connection serves all later changes.
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { apply(mix(m_from, m_target, value.toDouble())); });
}

// False after the very first accent as well, because that one is applied without starting the
// animation.
bool ThemeAnimator::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// Shows the first accent at once and moves to any later one in steps. After the call the target is
// the new accent, while the colour in force may still be on its way.
void ThemeAnimator::setAccent(const QColor &accent)
{
    // Asking again for the colour already being approached leaves a running change alone; a
    // restart would stretch it. The target is invalid until the first call, which therefore gets
    // through.
    if (m_target.isValid() && accent == m_target)
        return;
    // Read before apply() sets m_current, since afterwards a first call could no longer be told
    // from a later one.
    const bool first = !m_current.isValid();
    m_target = accent;
    // Ends a change still under way, so that no more steps of it arrive while the new start is
    // set.
    m_animation->stop();
    if (first) {
        apply(accent);
        return;
    }
    // Starts from the colour now on the screen, which may be a mixed one. Turning from yellow to
    // red halfway therefore goes on without a jump. It has to be set before start(), because the
    // first step may already use it.
    m_from = m_current;
    // The animation carries the progress from 0 to 1 and leaves the colours to mix(). The easing
    // curve bends this number, slow at both ends, and stays within that range.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->start();
}

// The one way an accent comes into force, for the direct first call and for each step. The signal
// is last, so that its receivers find the new palette and style sheet already in place.
void ThemeAnimator::apply(const QColor &accent)
{
    m_current = accent;
    applyTheme(accent);
    emit applied(accent);
}

} // namespace Ui
