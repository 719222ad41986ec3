// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <QObject>

#include <memory>

namespace Update {

// A coroutine resumes inside the signal that ended its wait (a reply's finished, a timer's timeout),
// so what it owns is deleted on the next turn of the event loop, never in the middle of that signal.
struct LaterDeleter
{
    void operator()(QObject *object) const { object->deleteLater(); }
};

template <typename T> using LaterDeleted = std::unique_ptr<T, LaterDeleter>;

} // namespace Update
