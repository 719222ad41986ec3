// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include "app/service/cloudclient.h"
#include "app/testsupport/korvaneserver.h"

#include <QString>

#include <memory>

namespace TestSupport {

// A fresh korvane-server with the users anna and boris, each signed in through a client of their
// own: anna at the window under test, boris at another one.
//   TestSupport::SignedInUsers users = TestSupport::signInAnnaAndBoris();
//   QVERIFY2(users.failure.isEmpty(), qPrintable(users.failure));
struct SignedInUsers
{
    std::unique_ptr<KorvaneServer> server;
    std::shared_ptr<Service::CloudClient> anna;
    std::shared_ptr<Service::CloudClient> boris;
    QString failure; // empty when all of it is in place
};

[[nodiscard]] SignedInUsers signInAnnaAndBoris();

} // namespace TestSupport
