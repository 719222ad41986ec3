// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <cstddef>
#include <semaphore>

namespace server {

// One slot of a counting semaphore, held for a scope: waits for it, gives it back however the
// scope ends.
template <std::ptrdiff_t Slots> class SlotGuard
{
public:
    explicit SlotGuard(std::counting_semaphore<Slots> &slots) : m_slots(slots) { m_slots.acquire(); }
    ~SlotGuard() { m_slots.release(); }
    SlotGuard(const SlotGuard &) = delete;
    SlotGuard &operator=(const SlotGuard &) = delete;

private:
    std::counting_semaphore<Slots> &m_slots;
};

} // namespace server
