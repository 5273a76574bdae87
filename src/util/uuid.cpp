/*
 * Formats libuuid's random UUID as 36 characters, without the terminating null.
 */
#include "util/uuid.hpp"

#include <uuid/uuid.h>

namespace lv {

std::string new_uuid()
{
    uuid_t bytes;
    uuid_generate_random(bytes);
    char text[37];
    uuid_unparse_lower(bytes, text);
    return std::string(text, 36);
}

} // namespace lv
