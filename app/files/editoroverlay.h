// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QPointer>
#include <QWidget>

namespace Files {

// Shows a page over the whole window of `owner`, as a full page above the main view, until the page
// is destroyed; then finished() is emitted and the overlay goes too. The page goes with `owner`.
class EditorOverlay final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditorOverlay)

public:
    EditorOverlay(QWidget *owner, QWidget *page);
    ~EditorOverlay() override;

    [[nodiscard]] QWidget *page() const { return m_page; }

signals:
    void finished(int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_page;
};

} // namespace Files
