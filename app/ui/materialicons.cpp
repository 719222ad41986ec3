// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/materialicons.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

namespace Ui {
namespace {

// Makes the program's icons by painting an icon's name as text in the bundled icon font, and
// scales the logo from an image. The pictures are made in physical pixels and then marked with
// their device pixel ratio, so they stay sharp while widgets see the logical size. materialIcon
// uses the caller's ratio, materialButtonIcon a fixed one.
QString loadIconFamily()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/korvane/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // A font that fails to load gives no families; the name then relies on an installed font.
    return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
}

} // namespace

QFont materialIconFont(int pixelSize)
{
    // Static, so the font is registered once, on the first call.
    static const QString family = loadIconFamily();
    QFont font(family);
    font.setPixelSize(pixelSize);
    // Keeps Qt from taking missing glyphs from another font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QIcon materialIcon(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    const int physical = qRound(pixelSize * devicePixelRatio);
    QPixmap pixmap(physical, physical);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and copied.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(materialIconFont(physical));
        painter.setPen(color);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, name);
    }
    // Size 24 at ratio 1.5 is painted on 36 pixels and still reports 24.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return QIcon(pixmap);
}

// The extra third is rounded down: 24 gives 32 by 24, 20 gives 26 by 20.
QSize buttonIconSize(int pixelSize)
{
    // The style leaves almost no gap between a button's icon and its text.
    return {pixelSize + pixelSize / 3, pixelSize};
}

QIcon materialButtonIcon(const QString &name, int pixelSize, const QColor &color)
{
    constexpr qreal ratio = 2.0;
    const QSize size = buttonIconSize(pixelSize);
    QPixmap pixmap(size * ratio);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(materialIconFont(qRound(pixelSize * ratio)));
        painter.setPen(color);
        // Only the left square is painted: for 24 the pixmap is 64 by 48, and the last 16 columns
        // stay clear as the gap before the text.
        painter.drawText(QRectF(0, 0, pixelSize * ratio, pixelSize * ratio), Qt::AlignCenter, name);
    }
    pixmap.setDevicePixelRatio(ratio);
    return QIcon(pixmap);
}

QPixmap logoPixmap(int side, qreal devicePixelRatio)
{
    const int physical = qRound(side * devicePixelRatio);
    // A logo that is not square fits within the side, so one dimension comes out smaller.
    QPixmap pixmap =
        QPixmap::fromImage(QImage(QStringLiteral(":/korvane/logo.png"))
                               .scaled(physical, physical, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace Ui
