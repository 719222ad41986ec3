// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/apppage.h"

#include <QString>

class QLabel;

namespace Shell {

// Stands in for a page that is not built yet: its title from the catalogue, centred.
class PlaceholderPage final : public AppPage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderPage)

public:
    // titleOf picks the page's name from the catalogue.
    PlaceholderPage(QString (*titleOf)(const AppTexts &), QWidget *parent = nullptr);

    void setContext(const AppContext &context) override;

private:
    QString (*m_titleOf)(const AppTexts &);
    QLabel *m_title = nullptr;
};

} // namespace Shell
