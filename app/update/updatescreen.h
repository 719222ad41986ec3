// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/update/updateflow.h"
#include "app/update/updateinfo.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Core {
struct AppTexts;
}

namespace Update {

// What the screen does in the world; standard() updates the running program.
struct UpdateScreenEnvironment
{
    std::function<QCoro::Task<>(UpdateInfo, UpdateProgress)> downloadAndInstall;
    // Ends the program once the new build runs.
    std::function<void()> quit;
    std::function<void()> openWebsite;

    [[nodiscard]] static UpdateScreenEnvironment standard();
};

struct UpdateScreenState
{
    bool busy = false;
    UpdateStage stage = UpdateStage::downloading;
    std::optional<double> progress = 0.0;
    QString errorText;
};

// Blocks the program until it is updated: offers the new build, runs the update with its progress,
// and offers the web site when there is no build to install or the update failed.
class UpdateScreen final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateScreen)

public:
    UpdateScreen(std::optional<UpdateInfo> info, const Core::AppTexts &texts, std::function<void()> onRetry,
                 UpdateScreenEnvironment environment, QWidget *parent = nullptr);
    ~UpdateScreen() override;

    void setTexts(const Core::AppTexts &texts);
    [[nodiscard]] const UpdateScreenState &state() const { return m_state; }

private:
    void render();
    QCoro::Task<> update();
    void report(UpdateStage stage, std::optional<double> fraction);

    std::optional<UpdateInfo> m_info;
    const Core::AppTexts *m_texts;
    std::function<void()> m_onRetry;
    UpdateScreenEnvironment m_env;
    UpdateScreenState m_state;

    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_percent = nullptr;
    QPushButton *m_action = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_website = nullptr;
};

} // namespace Update
