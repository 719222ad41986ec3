// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

namespace Shell {

// The bundled Material Icons font; an icon is drawn by its ligature name ("restaurant_menu").
[[nodiscard]] QFont materialIconFont(int pixelSize);

// The product logo from the application's resources, scaled to a square of the given side.
[[nodiscard]] QPixmap logoPixmap(int side, qreal devicePixelRatio = 1.0);

} // namespace Shell
