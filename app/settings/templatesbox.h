// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/appcontext.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace Settings {

struct TemplatesBoxState
{
    // Every file name in "templates", exactly as listed; absent until the first successful load.
    std::optional<QSet<QString>> uploadedNames;
    // The kind being uploaded, from the click until the answer; empty when none. One at a time.
    QString uploading;
    // How far the upload is: absent while the file is chosen or checked, else 0 to 100.
    std::optional<int> percentSent;
};

// Which of the three blank templates are on the server, each with an upload from this computer
// that replaces it. Only a file that opens as a workbook is sent; while one is checked and sent its
// row shows how far it is, and no upload button takes another click.
class TemplatesBox final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplatesBox)

public:
    explicit TemplatesBox(QWidget *parent = nullptr);
    ~TemplatesBox() override;

    // The first context with a client starts the one load of the list.
    void setContext(const Ui::AppContext &context);
    [[nodiscard]] const TemplatesBoxState &state() const { return m_state; }

    [[nodiscard]] QCoro::Task<> refresh();
    // kind: "menu", "akt" or "ostatok".
    [[nodiscard]] QCoro::Task<> upload(QString kind);

private:
    struct Row
    {
        QWidget *row = nullptr;
        QLabel *icon = nullptr;
        QLabel *name = nullptr;
        QLabel *status = nullptr;
        QProgressBar *progress = nullptr;
        QPushButton *upload = nullptr;
    };

    void render();

    Ui::AppContext m_context;
    bool m_loadRequested = false;
    TemplatesBoxState m_state;

    QLabel *m_hint = nullptr;
    QProgressBar *m_progress = nullptr;
    QList<Row> m_rows;
};

} // namespace Settings
