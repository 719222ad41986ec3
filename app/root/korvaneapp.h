// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

class QWidget;

#if defined(_WIN32)
#if defined(KORVANE_APP_BUILDING)
#define KORVANE_APP_EXPORT __declspec(dllexport)
#else
#define KORVANE_APP_EXPORT __declspec(dllimport)
#endif
#else
#define KORVANE_APP_EXPORT __attribute__((visibility("default")))
#endif

namespace Root {

// The application's entry: builds the root view inside parent. The host owns the window and has
// already undone what a cut-short update left; the view belongs to parent. Null when the view cannot
// be made.
KORVANE_APP_EXPORT QWidget *createRootView(QWidget *parent);

} // namespace Root
