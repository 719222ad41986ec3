// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace Root {

// One destination of the rail: a Material icon over its label, the selected one on an accent pill.
class RailDestination final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RailDestination)

public:
    RailDestination(QString iconName, QWidget *parent = nullptr);

    void setSelected(bool selected);
    [[nodiscard]] bool isSelected() const { return m_selected; }
    [[nodiscard]] const QString &iconName() const { return m_iconName; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_iconName;
    bool m_selected = false;
    bool m_hovered = false;
};

// The navigation rail at the left of the main view; labels are always shown.
class NavigationRail final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NavigationRail)

public:
    explicit NavigationRail(const QStringList &iconNames, QWidget *parent = nullptr);

    void setLabels(const QStringList &labels);
    void setSelectedIndex(int index);
    [[nodiscard]] int selectedIndex() const;
    [[nodiscard]] RailDestination *destination(int index) const { return m_destinations.value(index); }

signals:
    // The user chose a destination; the rail's selection changes only through setSelectedIndex.
    void destinationSelected(int index);

private:
    QList<RailDestination *> m_destinations;
};

} // namespace Root
