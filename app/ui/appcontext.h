// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <functional>

namespace Service {
class CloudClient;
}

namespace Core {
struct AppTexts;
struct Settings;
} // namespace Core

namespace Ui {

// What every page receives from the root on each redraw. Read it afresh every time: the texts change
// with the language and the client with each login. The root owns everything the pointers name.
struct AppContext
{
    // The catalogue of the chosen language; never null.
    const Core::AppTexts *texts = nullptr;
    // The one shared settings record; never null. Change it in place, then let the root save it.
    Core::Settings *settings = nullptr;
    // The client of the current login; null only while no login exists.
    Service::CloudClient *client = nullptr;
    // The root's loginExpired: clears the token and shows the login page.
    std::function<void()> onLoginExpired;
};

} // namespace Ui
