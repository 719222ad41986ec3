# SPDX-License-Identifier: LicenseRef-Korvane
# SPDX-FileCopyrightText: Korvane developers
# The key built into the program is the public half of the update key (32 bytes, 44 base64
# characters). Anything else stops the configure: the secret half, above all, would ship inside
# every program. Also runs as a script: cmake -DKORVANE_UPDATE_PUBLIC_KEY=... -P KorvaneUpdateKey.cmake
function(korvane_check_update_public_key key)
  if(key STREQUAL "")
    return()
  endif()
  string(LENGTH "${key}" length)
  # 43 characters and one "=": the last one carries 4 bits and 2 zero bits.
  if(NOT length EQUAL 44 OR NOT key MATCHES "^[A-Za-z0-9+/]+[AEIMQUYcgkosw048]=$")
    message(FATAL_ERROR "KORVANE_UPDATE_PUBLIC_KEY is not an update public key: give the one line of the "
      ".pub file that korvane-server keygen wrote, never the secret key")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  korvane_check_update_public_key("${KORVANE_UPDATE_PUBLIC_KEY}")
endif()
