// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/service/cloudtypes.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace Core {
struct AppTexts;
}

namespace Settings {

// The three blank templates, in the order the templates box shows them; each is named by the
// category whose files are made from it.
inline constexpr std::array<QLatin1StringView, 3> templateKinds{
    Service::Category::menu, Service::Category::akt, Service::Category::ostatok};

// The names of the listed files, exactly as the service wrote them.
[[nodiscard]] QSet<QString> fileNames(const QList<Service::CloudFile> &files);

// Whether the kind's template is among `names`: its file name compared exactly, so a "Menu.xlsx"
// does not stand for "menu.xlsx".
[[nodiscard]] bool isUploaded(const QSet<QString> &names, QLatin1StringView kind);

// Why these bytes cannot be a template, in the language of `texts`; absent when they open as a
// workbook with every sheet readable (the check the service makes of an upload).
[[nodiscard]] std::optional<QString> workbookProblem(const QByteArray &bytes, const Core::AppTexts &texts);

} // namespace Settings
