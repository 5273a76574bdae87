#pragma once
// Turns the bytes a shell prints into text, carrying an incomplete trailing character to the next read.

#include <string>

namespace lv::terminal {

// Decodes the pending bytes as UTF-8 and returns the text. An incomplete sequence at the end stays
// in `pending` for the next read; every maximal subpart of an ill-formed sequence becomes U+FFFD.
std::string decode_terminal_output(std::string& pending);

} // namespace lv::terminal
