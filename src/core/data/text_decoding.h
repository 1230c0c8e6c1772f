// Turning the bytes of a file into UTF-8 text.
#pragma once

#include <stop_token>
#include <string>

namespace kvale {

/// A leading byte-order mark selects UTF-8, UTF-16LE or UTF-16BE and is removed;
/// without one the bytes are UTF-8. Malformed sequences become U+FFFD. Valid UTF-8
/// without a mark is returned in the same buffer, without a copy.
std::string decodeText(std::string bytes);

/// As above, asking `stop` as it goes; a stopped decoding answers an empty text.
std::string decodeText(std::string bytes, const std::stop_token& stop);

}  // namespace kvale
