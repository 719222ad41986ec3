// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#include "app/testsupport/signedinusers.h"

#include "app/testsupport/taskwait.h"

using namespace Qt::StringLiterals;

namespace TestSupport {

// Starts a server, adds both users, then logs each in through a separate client. A server that
// doesn't run or a user that can't be added ends this early, with failure set and both clients
// null.
SignedInUsers signInAnnaAndBoris()
{
    SignedInUsers users;
    users.server = std::make_unique<KorvaneServer>();
    if (!users.server->isRunning()) {
        users.failure = users.server->errorText();
        return users;
    }
    for (const QString &name : {u"anna"_s, u"boris"_s}) {
        if (!users.server->addUser(name, name + u"-password"_s)) {
            users.failure = u"the user "_s + name + u" could not be added"_s;
            return users;
        }
    }
    users.anna = std::make_shared<Service::CloudClient>(users.server->apiUrl());
    // runTask rethrows what a login throws, so that error leaves here as an exception, not through
    // failure.
    runTask(users.anna->login(u"anna"_s, u"anna-password"_s));
    users.boris = std::make_shared<Service::CloudClient>(users.server->apiUrl());
    runTask(users.boris->login(u"boris"_s, u"boris-password"_s));
    return users;
}

} // namespace TestSupport
