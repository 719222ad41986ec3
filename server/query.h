// SPDX-License-Identifier: LicenseRef-Korvane
// SPDX-FileCopyrightText: Korvane developers
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace server {

// The parameters of a request's query, decoded.
using Query = std::map<std::string, std::string, std::less<>>;

// The value of a hexadecimal digit, or -1.
[[nodiscard]] int hexValue(char c);

// HTML form decoding, as the program encodes: "+" is a blank, "%XX" a byte. Throws ApiError
// ("bad_request") for a malformed escape.
[[nodiscard]] std::string formDecode(std::string_view text);

// The query of the request line alone; a form body never adds parameters. The first of
// repeated names counts. Throws as formDecode().
[[nodiscard]] Query parseQuery(const std::string &target);

} // namespace server
