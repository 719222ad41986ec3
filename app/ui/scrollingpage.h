// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

class QWidget;

namespace Ui {

// Fills `page` with a borderless area that scrolls when its content is taller or wider than the
// window, and returns the content widget to lay the page out in.
[[nodiscard]] QWidget *addScrollingContent(QWidget *page);

} // namespace Ui
