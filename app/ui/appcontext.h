// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QWidget;

namespace Service {
class CloudClient;
}

namespace Core {
struct AppTexts;
struct Settings;
} // namespace Core

namespace Ui {

// What a chooser of this computer's files asks for.
enum class PcChoice
{
    ExcelFile, // one existing ".xlsx" file
    Folder,
};

// Gives the path the user chose, or absent when they cancelled or chose something without a path on
// this computer.
using PcChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, PcChoice choice)>;

// What every page receives from the root on each redraw. Read it afresh every time: the texts change
// with the language and the client with each login. The root owns everything the context names.
struct AppContext
{
    // The catalogue of the chosen language; never null.
    const Core::AppTexts *texts = nullptr;
    // The one shared settings record; never null. Change it in place, then let the root save it.
    Core::Settings *settings = nullptr;
    // The client of the login this context was made for; expired once that login has ended. A
    // coroutine takes it anew for each call (liveClient()) and holds it across no suspension, so
    // that its check after the suspension sees a login that ended meanwhile.
    std::weak_ptr<Service::CloudClient> client;
    // The root's loginExpired: clears the token and shows the login page.
    std::function<void()> onLoginExpired;
    // Answers every chooser of this computer's files and folders (see choosePcPath); empty: the
    // platform's own dialog. Tests answer here in place of a person.
    PcChooser choosePcPath;

    // The client for a call started now, once client.expired() said no; others own it, so it stays
    // good until the next suspension. A call takes what it needs from the client as it starts.
    [[nodiscard]] Service::CloudClient &liveClient() const
    {
        const std::shared_ptr<Service::CloudClient> held = client.lock();
        if (!held)
            throw std::logic_error("a call without a login");
        return *held;
    }
};

} // namespace Ui
