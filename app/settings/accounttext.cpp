// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/settings/accounttext.h"

#include "app/core/apptexts.h"

using namespace Qt::StringLiterals;

namespace Settings {

// Builds the account line from translated words; the role is compared case-sensitively, so "Admin"
// adds no suffix, and the name goes in unchanged.
QString accountText(const Core::AppTexts &texts, const QString &username, const QString &role)
{
    QString text = texts.loggedInAs + u": "_s + username;
    if (role == u"admin"_s)
        text += u" ("_s + texts.admin + u')';
    return text;
}

} // namespace Settings
