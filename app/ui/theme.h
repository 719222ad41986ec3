// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>

class QApplication;
class QVariantAnimation;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Ui {

// Fixed colours of the dark theme.
namespace Colors {
inline const QColor page{0x0F, 0x11, 0x15};          // window, page, title bar and rail background
inline const QColor surface{0x12, 0x12, 0x12};       // surface and background of the colour scheme
inline const QColor secondary{0x03, 0xDA, 0xC6};     // with black text
inline const QColor error{0xCF, 0x66, 0x79};         // with black text
inline const QColor snackbarError{0xC6, 0x28, 0x28}; // red 800: the background of error messages
inline const QColor danger{0xD3, 0x2F, 0x2F};        // red 700: the filled button of a dangerous question
inline const QColor errorLine{0xFF, 0x52, 0x52};     // red accent: an error line under a form
inline const QColor muted{0x9E, 0xA3, 0xAD};         // secondary text, such as the version
inline const QColor disabledText{0x6B, 0x70, 0x7A};
inline const QColor dangerIcon{0xEF, 0x53, 0x50};  // red 400: an icon button that deletes
inline const QColor surplus{0x8B, 0xC3, 0x4A};     // light green 500: more stock than the count needs
inline const QColor present{0x9C, 0xCC, 0x65};     // light green 400: something is in place
inline const QColor missing{0xFF, 0x98, 0x00};     // orange 500: something still has to be done
inline const QColor softText{0xC8, 0xCC, 0xD4};    // labels, lists and icons that are not selected
inline const QColor outline{0x2E, 0x32, 0x3B};     // the border of cards, dialogs and result frames
inline const QColor dialogCard{0x1F, 0x22, 0x29};  // the card of a dialog
inline const QColor notice{0xFF, 0xCA, 0x28};      // amber: worth a look, not an error
inline const QColor statusError{0xF4, 0x43, 0x36}; // red 500: a page's own error line
inline const QColor statusInfo{0x4F, 0xC3, 0xF7};  // light blue 300: a page's own result line
inline const QColor infoMessage{0xE4, 0xE6, 0xEB}; // the background of an info message, dark text on it
inline const QColor infoMessageText{0x11, 0x13, 0x18};
inline const QColor header{0x1A, 0x1D, 0x23};     // the row and column headers of a grid
inline const QColor cellLine{0x3A, 0x3E, 0x47};   // the lines between the cells of a grid
inline const QColor listCard{0x16, 0x18, 0x1D};   // the box that holds the rows of a file list
inline const QColor scrim{0, 0, 0, 150};          // over the window behind a dialog
inline const QColor hoverFill{255, 255, 255, 20}; // under a rail destination that is hovered or focused
inline const QColor rowHover{255, 255, 255, 10};  // under a list row the mouse is over
} // namespace Colors

// The accent colour for a settings colour name: exact and case-sensitive; unknown names give blue.
[[nodiscard]] QColor colorFromName(const QString &name);

// WCAG 2.0 relative luminance of an sRGB colour, 0 (black) .. 1 (white).
[[nodiscard]] double relativeLuminance(const QColor &color);

// Black on light accents (luminance above 0.5), white on the rest.
[[nodiscard]] QColor textOn(const QColor &background);

// The whole look of the frame for one accent colour.
struct Theme
{
    QColor primary;
    QColor onPrimary;
    QColor railIndicator; // the accent at 30 % opacity
    QPalette palette;
    QString styleSheet;
};

[[nodiscard]] Theme makeTheme(const QColor &accent);

// Applies the theme for one accent to the whole application at once, with no transition.
void applyTheme(const QColor &accent);

// Button looks, set as the "variant" property: filled (the default), outlined, text, danger.
void setButtonVariant(QWidget *button, const char *variant);

// An outlined push button with a pointing cursor and, when `icon` names one, a white icon font glyph.
[[nodiscard]] QPushButton *makeOutlinedButton(QWidget *parent, const QString &objectName,
                                              const QString &icon = {}, int iconPixels = 20);

// Text looks, set as the "textRole" property: heading (a section title), muted (grey), caption
// (small grey, under a name), fieldLabel (small, over a field), error and info (a page's own status
// line in red or blue).
void setTextRole(QWidget *label, const char *role);

// Surfaces, set as the "surface" property: card (a bordered box on the page).
void setSurface(QWidget *frame, const char *surface);

// Re-applies the theme's rules to a widget and its children after a property they select on changed.
void repolish(QWidget *widget);

// A password field: masked with "•", no prediction or capitals from an input method.
void makePasswordField(QLineEdit *field);

// Applies the theme to the application, animating a change of accent over 200 milliseconds.
class ThemeAnimator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeAnimator)

public:
    static constexpr int durationMs = 200;

    explicit ThemeAnimator(QObject *parent = nullptr);

    // The first call applies at once; later calls with another accent run the transition.
    void setAccent(const QColor &accent);
    // The accent the transition ends at.
    [[nodiscard]] QColor targetAccent() const { return m_target; }
    // The accent applied right now (between the old and the new one while the transition runs).
    [[nodiscard]] QColor currentAccent() const { return m_current; }
    [[nodiscard]] bool isAnimating() const;

signals:
    void applied(const QColor &accent);

private:
    void apply(const QColor &accent);

    QVariantAnimation *m_animation = nullptr;
    QColor m_from;
    QColor m_target;
    QColor m_current;
};

} // namespace Ui
