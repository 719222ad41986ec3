// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace Ui {

// The bundled Material Icons font; an icon is drawn by its ligature name ("restaurant_menu").
[[nodiscard]] QFont materialIconFont(int pixelSize);

// One icon of that font as a picture in the given colour, for buttons that show an icon beside
// their text. Sharp at the given device pixel ratio.
[[nodiscard]] QIcon materialIcon(const QString &name, int pixelSize, const QColor &color,
                                 qreal devicePixelRatio = 2.0);

// The same with room after the glyph, for a button whose text follows the icon. Its size is
// buttonIconSize(pixelSize).
[[nodiscard]] QIcon materialButtonIcon(const QString &name, int pixelSize, const QColor &color);
[[nodiscard]] QSize buttonIconSize(int pixelSize);

// The product logo from the application's resources, scaled to a square of the given side.
[[nodiscard]] QPixmap logoPixmap(int side, qreal devicePixelRatio = 1.0);

} // namespace Ui
