// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

namespace Ui {

// Qt's own texts (the file dialogs of Save to PC and the pickers, standard buttons, a text field's
// context menu) in the program's language; Qt speaks English by itself. Cheap when nothing changes.
void useQtTexts(bool russian);

} // namespace Ui
