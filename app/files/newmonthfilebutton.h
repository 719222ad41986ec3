// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/ui/appcontext.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QPushButton;
class QToolButton;

namespace Files {

// Today's local date; tests stand it on a day of their choice.
using Today = std::function<QDate()>;

// Makes the month file of `category` from its blank template. The name when it was created or was
// there already ("Already exists:" counts as a result, so the list shows it); nothing after any
// other failure. Every outcome is shown as a message over `page`. With `from`, the file starts from
// that month file instead of as the blank template.
[[nodiscard]] QCoro::Task<std::optional<QString>> createMonthFile(QPointer<QWidget> page,
                                                                  Ui::AppContext context, QString category,
                                                                  QDate month,
                                                                  std::optional<QString> from = {});

// "New file for MONTH YEAR" for the current month, and beside it a drop-down arrow with three other
// months. Neither is disabled while a file is made: each click sends its own request.
class NewMonthFileButton final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NewMonthFileButton)

public:
    // Receives the name of a file that was made or found.
    using FileCreated = std::function<void(const QString &name)>;

    NewMonthFileButton(QString category, FileCreated onFileCreated, QWidget *parent = nullptr);

    void setContext(const Ui::AppContext &context);
    void setToday(Today today);

    // Makes the file of that month and, when a name comes back, hands it to the callback.
    [[nodiscard]] QCoro::Task<> create(QDate month);

    [[nodiscard]] QPushButton *button() const { return m_button; }
    [[nodiscard]] QToolButton *menuButton() const { return m_menuButton; }
    [[nodiscard]] QMenu *menu() const { return m_menu; }

private:
    void render();
    void fillMenu();

    Ui::AppContext m_context;
    QString m_category;
    FileCreated m_onFileCreated;
    Today m_today;
    QDate m_shownMonth;
    QPushButton *m_button = nullptr;
    QToolButton *m_menuButton = nullptr;
    QMenu *m_menu = nullptr;
};

} // namespace Files
