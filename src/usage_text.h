// The text --help shows: every option with its meaning, the names, the exit statuses. The man
// page and the README say the same at length.
#pragma once

#include <string_view>

/// The text --help shows.
std::string_view usage_text();
