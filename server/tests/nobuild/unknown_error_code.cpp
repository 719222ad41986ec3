// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
// Must not compile: a refusal whose code has no status.
#include "server/apierror.h"

void refuse()
{
    throw server::ApiError("no_such_code");
}
