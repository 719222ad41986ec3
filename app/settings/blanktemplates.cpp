// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/blanktemplates.h"

#include "app/core/apptexts.h"
#include "app/service/filenames.h"
#include "xlsx/sheetgrid.h"

#include <exception>
#include <string_view>

namespace Settings {

QSet<QString> fileNames(const QList<Service::CloudFile> &files)
{
    QSet<QString> names;
    for (const Service::CloudFile &file : files)
        names.insert(file.name);
    return names;
}

bool isUploaded(const QSet<QString> &names, QLatin1StringView kind)
{
    return names.contains(Service::templateName(kind));
}

std::optional<QString> workbookProblem(const QByteArray &bytes, const Core::AppTexts &texts)
{
    try {
        xlsx::checkWorkbook(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception &error) {
        // Mostly xlsx::Error; anything else the reader throws also means it cannot be read.
        return texts.readFailure(error);
    }
    return std::nullopt;
}

} // namespace Settings
