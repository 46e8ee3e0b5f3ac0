// The page's fixed sizes: the listing, its filters and the restore parser all count in them.
#pragma once

#include <cstddef>

#include "system/sector_sizes.h"

/// Bytes per page of the listing unless --sector-size says otherwise.
inline constexpr std::size_t SECTOR_SIZE = 512;
inline constexpr std::size_t NAME_SIZE = 32;   ///< Columns the header pads the name to.
inline constexpr std::size_t LINE_BYTES = 16;  ///< Bytes shown on one dump line.
/// Lines of field blocks (titles and checks included) one page holds at most: the renderer
/// stops there, and the restore counts them in what a page may hold.
inline constexpr std::size_t MAX_FIELD_LINES = 1024;
