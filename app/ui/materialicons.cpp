// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/ui/materialicons.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>

namespace Shell {
namespace {

QString loadIconFamily()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/korvane/MaterialIcons-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    return families.isEmpty() ? QStringLiteral("Material Icons") : families.first();
}

} // namespace

QFont materialIconFont(int pixelSize)
{
    static const QString family = loadIconFamily();
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QIcon materialIcon(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio)
{
    const int physical = qRound(pixelSize * devicePixelRatio);
    QPixmap pixmap(physical, physical);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(materialIconFont(physical));
        painter.setPen(color);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, name);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return QIcon(pixmap);
}

QPixmap logoPixmap(int side, qreal devicePixelRatio)
{
    const int physical = qRound(side * devicePixelRatio);
    QPixmap pixmap =
        QPixmap::fromImage(QImage(QStringLiteral(":/korvane/logo.png"))
                               .scaled(physical, physical, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace Shell
