// The checks of `format` when formats are asserted: date-time, date, time, duration, email,
// idn-email, hostname, idn-hostname, ipv4, ipv6, uri, uri-reference, iri, iri-reference,
// uri-template, uuid, regex, json-pointer, relative-json-pointer. An unknown format holds.
#pragma once

#include <string_view>

[[nodiscard]] bool StringHasFormat(std::string_view format, std::string_view text);
