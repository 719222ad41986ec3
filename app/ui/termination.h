// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

namespace Ui {

// From here on, a request to end the program from outside (SIGTERM, SIGHUP or SIGINT, as a logout
// or `kill` sends) closes every window as the user's close would: open editors keep their unsaved
// changes as a draft and give back their locks before the program ends. Call once, after the
// application object exists. The end of a Windows session reaches the same close through Qt.
void closeWindowsOnTermination();

} // namespace Ui
