// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/localpaths.h"

#include <algorithm>

namespace Settings {

PathStyle hostPathStyle()
{
#ifdef Q_OS_WIN
    return PathStyle::Windows;
#else
    return PathStyle::Posix;
#endif
}

QString folderToStore(const QString &chosen, PathStyle style)
{
    if (style == PathStyle::Windows) {
        // Choosers hand out "/" even on Windows; the stored path is a Windows one.
        QString path = emptyFileToStore(chosen, style);
        // The length is tested before each cut, so a run of separators shrinks only down to the
        // root: "D:\\\" goes from 5 to 4 to 3 characters and stops as "D:\".
        while (path.size() >= 4 && path.endsWith(u'\\'))
            path.chop(1);
        return path;
    }
    QString path = chosen;
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString emptyFileToStore(const QString &chosen, PathStyle style)
{
    if (style == PathStyle::Windows) {
        QString path = chosen;
        path.replace(u'/', u'\\');
        return path;
    }
    // Left as it is: "\" is an ordinary file name character here, and replacing it would name
    // another file.
    return chosen;
}

QString shownFileName(const std::optional<QString> &path, PathStyle style)
{
    if (!path)
        return {};
    qsizetype cut = path->lastIndexOf(u'\\');
    if (style == PathStyle::Posix)
        cut = std::max(cut, path->lastIndexOf(u'/'));
    // With no separator found, cut is -1, so mid(0) gives the whole text.
    return path->mid(cut + 1);
}

} // namespace Settings
