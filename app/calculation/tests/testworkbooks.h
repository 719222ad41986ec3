// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// Real workbooks for the tests, written and read back by openpyxl, so that the readers and the
// report are checked against a spreadsheet library other than our own.
namespace TestWorkbooks {

struct Cell
{
    QString kind; // empty: no cell at this position
    QJsonValue value;

    Cell() = default;
    Cell(const QString &text) : kind(QStringLiteral("text")), value(text) {}
    Cell(const char16_t *text) : Cell(QString::fromUtf16(text)) {}
    Cell(double number) : kind(QStringLiteral("number")), value(number) {}
    Cell(int number) : kind(QStringLiteral("number")), value(number) {}
    Cell(QString k, QJsonValue v) : kind(std::move(k)), value(std::move(v)) {}
};

inline Cell formula(const QString &f)
{
    return {QStringLiteral("formula"), f};
}
inline Cell error(const QString &e)
{
    return {QStringLiteral("error"), e};
}
inline Cell date(const QString &isoDate)
{
    return {QStringLiteral("date"), isoDate};
}
inline Cell boolean(bool b)
{
    return {QStringLiteral("bool"), b};
}

using Row = QList<Cell>;
using Rows = QList<Row>;

struct SheetSpec
{
    QString title;
    Rows rows;
};

enum class Producer
{
    Openpyxl,
    XlsxWriter
};

// A workbook with the given sheets, rows from row 1 and cells from column A.
[[nodiscard]] QByteArray workbookWithSheets(const QList<SheetSpec> &sheets,
                                            Producer producer = Producer::Openpyxl);
[[nodiscard]] QByteArray workbook(const Rows &rows, Producer producer = Producer::Openpyxl);

// Every sheet in order: {"title", "cells": [{"ref","type","value","bold","borders","format","fill"}],
// "widths": {"A": 25}}.
[[nodiscard]] QJsonObject dump(const QByteArray &bytes);

} // namespace TestWorkbooks
